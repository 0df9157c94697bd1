#pragma once
// Copies into fixed-size arrays and replacement of owned C strings. A copy that does
// not fit is cut and reported, never written past the destination.

// Copies source into destination of size bytes. 1 when the whole source fitted;
// otherwise 0: a longer source keeps its first size - 1 characters and is reported
// (sanity, core) with the size and the whole source; a null destination, a size below
// 1 or a null source (which leaves an empty text) are reported too.
int safe_strcpy(char *destination, const char *source, int size);

// Replaces the owned text at location by a heap copy of new_text (null leaves null).
// new_text may be the text being replaced.
void krel_replace_string(char **location, const char *new_text);
