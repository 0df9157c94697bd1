#pragma once
// Where a file that the player names by a path really is: the path walked one name at a
// time, every symbolic link on the way read (readlink) and followed by the program
// itself, those that lead to a directory as well as the last name's, so that the name
// found holds no link at all. The caller then opens that name without following a link
// again (O_NOFOLLOW, or an exclusive create beside it).
//
// Walking the links ourselves is what lets one rule hold at each of them. In a sticky
// directory that anyone may write to (/tmp, /var/tmp) anyone can put a link in advance
// under a name the player will later give, a directory ("/tmp/x", toward the player's
// home) as readily as a file ("/tmp/x.log", toward the player's notes), and so turn a
// save or the debug log onto a file of the player's. Such a link is followed only when it
// belongs to this process's user or to the directory's owner; any other stops the walk
// with EACCES and nothing is opened. That is the rule the kernel applies to opening
// through links where fs.protected_symlinks is on; here it holds whatever the system's
// setting.
//
// At most 40 links are followed in one walk, as the system follows in one name. ".."
// steps back over the directory reached, not over the link that led there. A link of the
// system's own /proc at the end of the path (/dev/stdout leads to /proc/self/fd/1) names
// a process's open file, often a pipe or a socket that no path reaches: no user can plant
// one, and it is left in the name for the open to follow. Only system calls are used
// (lstat, stat, statfs, readlink), no heap.

#include <limits.h>
#include <sys/types.h>

// The link that the rule refused: its name as the walk reached it, and its owner.
struct krel_refused_link {
  char name[PATH_MAX] = {};
  uid_t owner = 0;
};

// Resolves path into name. Every directory on the way must exist; the last name need
// not (a file about to be made), and a name followed by '/' must be a directory.
// *system_link (when given) says whether name ends at a /proc link left for the open to
// follow; else name holds no link and is opened with O_NOFOLLOW. 0, or
// the errno that stops the walk: EACCES for a link that the rule refuses (refused, when
// given, receives that link), ELOOP past 40 links, ENAMETOOLONG for a name that does not
// fit, ENOENT for an empty path, and the failure of lstat or readlink otherwise (ENOENT
// for a missing directory, ENOTDIR, EACCES for a directory that may not be searched).
int krel_resolve_path(const char *path, char (&name)[PATH_MAX], krel_refused_link *refused = nullptr,
                      bool *system_link = nullptr);
