#pragma once
// Leaving the process on purpose. Worker threads (background name look-ups, the
// sound-pack updater, music decoders, the sound output's thread) are never joined and
// may still be running, or held by a reader that stopped, when the program ends; the C
// library's exit would run the static destructors (pools, registries, the key cache)
// and atexit handlers under them. So every planned end of the program, normal or
// fatal, flushes standard output and standard error itself and leaves with _exit:
// nothing of the exit-time clean-up runs. The log needs no flush (every line is written
// with one system call), but the counts of the lines it left out in the last second are
// written; whatever else must reach the disk is saved by the caller first.
//
// The flush never waits: the program's own files are written whole and closed where
// they are made, and the streams of worker threads are theirs (one may be held by a
// reader that stopped, and a flush of every stream would wait for its lock), so only
// the two standard streams are flushed. What they hold goes to a regular file as
// usual; to a pipe, a terminal or a socket it goes only as far as the reader takes it
// at once (a terminal stopped with Ctrl+S, a pipe nobody reads), and the rest is
// dropped. A standard stream that another thread is writing is left to it.

// Flushes standard output and standard error as above. For the end of the program only:
// afterwards a standard output that waits for its reader may have been moved onto a
// description that does not.
void krel_flush_standard_streams();
// Writes the log's due counts, flushes the standard streams, runs the leak check of a
// sanitizer build on the main thread (leak_check.h), then _exit(status). Never called in
// a signal handler: those leave through krel_crash_exit.
[[noreturn]] void krel_exit_process(int status);
