#pragma once
// The library's line-oriented text file format: an optional header line, a version
// line "#version N", an empty line, then items introduced by "#" and a tag word.
// Key files, certificates and manifests are kept in it.
//
// These files may come from a user's editor or a download, so every reader is bounded
// by the buffer it fills: a value that does not fit is cut (and, where said, reported
// as "Warning in <reader>(), string overflow.  String was:" followed by the stored
// text, two reports at softfail, facility core). Buffer sizes count the terminator.

#include <cstdint>
#include <cstdio>

struct extra_desc;

// Numbers per block line read by fget_block and its relatives.
constexpr int krel_block_values = 12;

// Creates the file ("wb", through krel_fopen) and writes the header line (unless
// null), "#version N" and an empty line. On failure null, with *reason set to
// "unable to open file" (reason may be null).
FILE *fput_open(const char *path, const char *header, int version, const char **reason);
// Opens a file ("rb"), checks the header line (unless null) and reads the version
// (version may be null). On failure the file is closed and null returned with the
// reason: "unable to open file", "unable to read header line", "header line did not
// match expected", "unable to read version line", "version line corrupted" or
// "version missing from version line".
FILE *fget_open(const char *path, const char *header, int32_t *version, const char **reason);

// Each returns the stored length plus 1, or 0 at the end of the file.
// The next tag word: skips to a "#", reads up to a blank, tab, newline, carriage return
// or the end (that separator is consumed). Overlong words are cut and reported.
int fget_tag(FILE *file, char *buffer, int size);
// The rest of the line up to a newline, carriage return or NUL (consumed). Overlong
// lines are cut and reported, and consumed to their end. At the end of the file
// before any character the buffer is left as it was.
int fget_line(FILE *file, char *buffer, int size);
// Text up to ";" or NUL (not stored; the character after it is consumed too), which
// may span lines. An overlong value is cut and reported; its rest stays in the file.
int fget_long(FILE *file, char *buffer, int size);

// The numbers on the rest of the line ("%d" syntax; blanks before a line end let the
// reading continue on the next line), at most 12; the rest of the line is consumed
// and the slots after the last number read are set to 0. Returns how many were read.
// Numbers outside the int range saturate.
int fget_block(FILE *file, int32_t values[krel_block_values]);
int fget_dblock(FILE *file, double values[krel_block_values]);
// The same from a text.
int sget_block(const char *text, int32_t values[krel_block_values]);

// Reads a list of records (releasing the list first); returns the number read.
int fget_extra_list(FILE *file, extra_desc **head);
// Writes a list in the form fget_extra_list reads, ended by "#end".
void fput_extra_list(FILE *file, const extra_desc *list);
// Reads "#"-line / "~"-block pairs up to a "#END" line (releasing the list first).
void fget_end_list(FILE *file, extra_desc **head);

// Numbered arrays: lines of the prefix, the line number and at most 10 values, then an
// empty line. Characters are written as signed numbers.
void fput_int_array(FILE *file, const char *prefix, const int32_t *values, int count);
void fput_char_array(FILE *file, const char *prefix, const char *values, int count);
// Reads one line of a numbered array into its place (line number x 10 on, never at
// count or beyond). 1 when the line number fits the array, else 0 and nothing stored.
int fget_int_array_line(FILE *file, const char *line_number_text, int32_t *values, int count);
int fget_char_array_line(FILE *file, const char *line_number_text, char *values, int count);

// A text block up to a "~" that is not followed by a capital letter or another "~"
// (those pairs are colour codes and stay in the text); the "~" and the character after
// it are consumed. At most size - 3 characters are stored (a size below 4 stores
// nothing and reads nothing); the rest of an overlong block stays in the file. Returns
// the stored length plus 1.
int fget_string(FILE *file, char *buffer, int size);
// Skips one character, reads up to ";" and skips the character after it. Returns the
// stored length plus 1, or 0 at the end of the file; an overlong text is cut and its
// rest stays in the file.
int fget_semicolon_text(FILE *file, char *buffer, int size);
// The rest of the next line that begins with "#" (anything before the "#" is passed
// over), read as fget_line does; 0 at the end of the file.
int fget_hash_line(FILE *file, char *buffer, int size);
// Reads the next line (2048 characters) and answers 1 when it begins with text.
int fget_line_starts_with(FILE *file, const char *text);
// 1 when both exist and text begins with prefix (an empty prefix included).
int krel_text_starts_with(const char *text, const char *prefix);
