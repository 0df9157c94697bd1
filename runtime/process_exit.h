#pragma once
// Leaving the process on purpose. Worker threads (background name look-ups, the
// sound-pack updater, music decoders) are never joined and may still be running when
// the program ends; the C library's exit would run the static destructors (pools,
// registries, the key cache) and atexit handlers under them. So every planned end of
// the program, normal or fatal, flushes the standard streams itself and leaves with
// _exit: nothing of the exit-time clean-up runs. The log needs no flush (every line is
// written with one system call), but the counts of the lines it left out in the last
// second are written; whatever else must reach the disk is saved by the caller first.

// Writes the log's due counts, flushes every standard I/O stream, then _exit(status).
[[noreturn]] void krel_exit_process(int status);
