// A stand-in for the C library's name look-up, preloaded (LD_PRELOAD) into the client
// program, for a name server that reads the questions and never answers (a laptop
// whose network went away without a word): getaddrinfo of a name that ends in
// ".silent.test" holds its calling thread for good; every other name goes to the C
// library's own getaddrinfo. Each held call is written to standard error as a line
// beginning "silent resolver:", so that a test can follow it. Built as a module of its
// own, linked into no program.

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr char silent_ending[] = ".silent.test";

bool is_silent(const char *name) {
  if (name == nullptr) return false;
  const size_t length = strlen(name), ending = sizeof silent_ending - 1;
  return length > ending && strcmp(name + length - ending, silent_ending) == 0;
}

void say(const std::string &line) {
  const std::string text = "silent resolver: " + line + "\n";
  ssize_t written = write(2, text.data(), text.size());
  (void)written;
}

}  // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result) {
  if (is_silent(node)) {
    say(std::string("holding the look-up of ") + node);
    for (;;) pause();
  }
  using getaddrinfo_fn = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
  static getaddrinfo_fn real = reinterpret_cast<getaddrinfo_fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (real == nullptr) return EAI_SYSTEM;
  return real(node, service, hints, result);
}
