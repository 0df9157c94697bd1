#pragma once
// Keeping a copy of a file, as it is on disk now, under another name in the same
// directory before a save replaces it: what the player had is never replaced without
// a copy. The copy is made whole or not at all and takes the place of an older copy at
// once (a rename): a crash or a failure leaves the older copy or the new one, never a
// part of either, and never touches the file itself.
//
// The file's bytes are not read where the file system can give the copy a second name
// (a hard link): the copy costs nothing whatever the file's size, and holds exactly the
// bytes the file held, since a save replaces the file by a rename and never writes into
// it. Where it cannot (another file system behind a link, one without hard links), the
// bytes are copied into a new file, synced, and renamed into place.
//
// The name is walked as a save walks it (path_resolution.h): a link is followed to the
// file it names, which is what a save through the link replaces; the copy goes beside
// the name itself. A name in copy_path's place is replaced whatever it is, except a
// directory (which fails the keep). The copy's temporary is noted for a fatal end to
// remove (temporary_files.h).

enum class krel_keep_result {
  kept,         // copy_path now holds what path holds
  missing,      // nothing is at path: there is nothing to keep
  not_regular,  // path is a directory, a named pipe, a device or a socket: left alone
  failed        // the copy could not be made (*error says why); path is untouched
};

// Keeps the file at path as copy_path; *error (when given) gets the errno of a failure,
// 0 otherwise.
krel_keep_result krel_keep_file_copy(const char *path, const char *copy_path, int *error);
