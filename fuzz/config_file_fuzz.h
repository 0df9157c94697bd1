#pragma once
// Shared pieces of the fuzz targets for the client's configuration files: the loaders
// open through krel_fopen, so a hook answers their read-only opens with the input's
// bytes and no input touches the disk; records are written back into a string for the
// round trip.

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "app/config_directory.h"
#include "runtime/file_open.h"
#include "runtime/xml_writer.h"

// The bytes that the next read-only open answers.
inline std::string config_fuzz_serving;

inline FILE *config_fuzz_serve(const char *path, const char *mode) {
  if (mode[0] != 'r') return fopen(path, mode);
  return config_fuzz_serving.empty() ? fopen("/dev/null", "rb")
                                     : fmemopen(config_fuzz_serving.data(), config_fuzz_serving.size(), "rb");
}

// An XML writer that keeps what it writes.
class config_fuzz_string_writer : public krel_xml_writer {
 public:
  void write_text(const char *text) override { out += text; }
  std::string out;
};

inline char config_fuzz_home[] = "/tmp/vellmora-fuzz-XXXXXX";

inline void config_fuzz_remove_home() {
  std::string directory = std::string(config_fuzz_home) + "/.Vellmora";
  rmdir(directory.c_str());
  rmdir(config_fuzz_home);
}

// A load needs a chosen configuration directory; nothing is ever written into it. Also
// installs the open hook. Call at the start of every input.
inline void config_fuzz_set_up_once() {
  static const bool done = [] {
    if (!mkdtemp(config_fuzz_home)) abort();
    atexit(config_fuzz_remove_home);
    setenv("HOME", config_fuzz_home, 1);
    if (!krel_client_set_up_config_directory("Vellmora")) abort();
    krel_set_fopen_hook(config_fuzz_serve);
    return true;
  }();
  (void)done;
}
