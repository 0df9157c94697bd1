#pragma once
// Something other than a regular file standing where a save is pointed: a FIFO, a
// character device node or a bound local socket, made in a test's scratch directory.
// The FIFO gets a reader that never blocks, held open for the node's life, so that a
// writer which opened it would neither wait nor go unnoticed. The device node carries
// the numbers of the system's "full" device (writes to it fail), and is made with
// mknod, never taken from /dev.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

enum class planted_file_kind { fifo, device, socket };

class planted_file {
 public:
  planted_file(const std::string &path, planted_file_kind kind);
  ~planted_file();
  planted_file(const planted_file &) = delete;
  planted_file &operator=(const planted_file &) = delete;

  // false when the system would not make it; why says so.
  bool made() const { return made_it; }
  const std::string &why() const { return failure; }
  // Whether it was not made only because this process may not make such a node: a
  // device node needs root (outside a container that withholds even that). A row that
  // needs one skips, saying why(), and the rows after it run.
  bool needs_privilege() const { return refused; }
  // The same node still stands at the path (inode, type and device numbers), and
  // nothing was written into it.
  testing::AssertionResult unchanged() const;

 private:
  std::string path;
  std::string failure;
  struct stat first = {};
  int fd = -1;
  bool made_it = false;
  bool refused = false;
};
