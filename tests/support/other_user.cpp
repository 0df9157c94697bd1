/*
 * Runs a step in a forked child that has given up root, and hands its outcome back as an exit
 * status.
 */
#include "support/other_user.h"

#include <grp.h>
#include <unistd.h>

#include "support/child_process.h"

namespace {

// Reserved for a failed set-up: a body that exits with 90 itself is also reported as -1.
constexpr int could_not_change = 90;

}  // namespace

bool can_act_as_other_users() {
  return geteuid() == 0;
}

int run_as_user(uid_t user, gid_t group, const std::string &directory, const std::function<void()> &body,
                const std::vector<gid_t> &also_in) {
  const child_outcome outcome = run_in_child([&] {
    // The groups first: once the user is changed the process may not change them.
    if (chdir(directory.c_str()) != 0 || setgroups(also_in.size(), also_in.data()) != 0 || setgid(group) != 0 ||
        setuid(user) != 0)
      _exit(could_not_change);
    body();
  });
  return outcome.exit_status == could_not_change ? -1 : outcome.exit_status;
}

bool make_link_as(uid_t user, const std::string &held, const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  // "/tmp/a/link" splits into "/tmp/a" and "link"; "/link" into "/" and "link".
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // symlink's 0 or -1 becomes exit status 0 or 255.
  const int status = run_as_user(user, (gid_t)user, directory, [&] { _exit(symlink(held.c_str(), name.c_str())); });
  return status == 0;
}
