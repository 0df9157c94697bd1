#pragma once
// Commands, configuration values, protocol lines and header fields are read as words
// inside ordinary C strings, without splitting them into arrays. A word is a run of
// characters other than the terminator and the separators (blank, tab, newline; a
// carriage return is an ordinary character). Case folding covers the ASCII letters
// only, and at most 400 characters of a word are compared, so words of 400 or more
// characters never match. No locale is involved.

// Blank, tab and newline: what separates words.
inline bool krel_is_word_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Stepping. A null text is reported (sanity, core) and answered with null.
//
// The word after the first one, or null when there is none.
const char *next_arg(const char *text);
// As next_arg within one line: only blanks separate (tabs belong to the word), and a
// newline ends the line, so the result is null at the end of the line.
const char *next_arg_eol(const char *text);
// The last word, or the text itself (leading blanks included) when it has fewer than
// two words.
const char *last_arg(const char *text);
// The line after the first line break (newline, carriage return, or either pair of
// them), or null when no line follows.
const char *next_line(const char *text);
// 1 plus the number of successful next_arg steps (so an empty text counts 1); 0 for
// null.
int count_args(const char *text);

// Comparing. A null argument gives 0, silently.
//
// 1 when the first words of text and keyword are equal ignoring case.
int word_equal(const char *text, const char *keyword);
// The length of text's first word when it is a case-insensitive prefix of target and
// is at least minimum_length long or is the whole of target's first word; else 0.
int word_abbrev(const char *text, const char *target, int minimum_length);
// The length of text's first word when target begins with it, ignoring case; else 0.
int word_prefix(const char *text, const char *target);

// Lists are texts of words. A list without words contains nothing, and a text without
// words is in no list.
//
// 1 when text's first word equals some word of list.
int word_in_list(const char *text, const char *list);
// 1 when text's first word abbreviates some word of list (word_abbrev).
int word_abbrev_in_list(const char *text, const char *list, int minimum_length);
// 1 when every word of text abbreviates some word of list; 0 for a text without words.
int all_words_abbrev_in_list(const char *text, const char *list, int minimum_length);
// 1 when some word of text is in list.
int any_word_in_list(const char *text, const char *list);
// 1 when every word of text is in list; 0 for a text without words.
int all_words_in_list(const char *text, const char *list);
