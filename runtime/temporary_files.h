#pragma once
// The temporary files the program is writing now. A fatal end (signal_handlers.h) leaves
// with _exit at once, whatever a thread was writing: a save's temporary beside the file
// it was to replace (whole_file_save.h) or a download's would stay in the player's
// directories for ever. So the writers note each temporary here while it exists, and
// the fatal end removes every noted one with unlink(2), which a signal handler may call.
//
// A small fixed table of slots, lock-free, without allocation: any thread notes and
// forgets, a signal handler on any thread removes. A temporary that finds no free slot
// (or whose name does not fit one) is not noted and may stay after a fatal end; its save
// goes on as usual. A slot that the fatal end has taken stays taken: the process is
// ending.

constexpr int krel_temporary_file_slots = 8;

// Notes path, a temporary just created -> the slot to forget it by, -1 when it was not
// noted. Any thread.
int krel_temporary_file_note(const char *path);
// The temporary of slot was renamed into place or removed: forgets it. -1 does nothing.
// Any thread.
void krel_temporary_file_forget(int slot);

// Signal context: unlinks every temporary noted now and leaves its slot taken, so that
// nothing is removed twice and no save reuses the slot meanwhile.
void krel_temporary_files_remove_in_signal();
