#pragma once
// Steps of a test done as another user: a link that someone else put in a shared
// directory, a save made by a user who may not give files away. Only a process running
// as root can change its user; can_act_as_other_users says whether these work here.
//
// The step runs in a forked child (child_process.h) that enters the given directory
// first, as root, and then takes the user and group (and no supplementary groups unless
// given): the directories above need not be open to that user.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The system's unprivileged user and group ("nobody", "nogroup").
constexpr uid_t nobody_user = 65534;
constexpr gid_t nobody_group = 65534;

// true when the test runs as root.
bool can_act_as_other_users();

// Runs body as user and group (and the supplementary groups given), in directory; the
// child's exit status (child_returned when body returned), or -1 when it could not take
// the user or enter the directory.
int run_as_user(uid_t user, gid_t group, const std::string &directory, const std::function<void()> &body,
                const std::vector<gid_t> &also_in = {});

// Makes the symbolic link path (an absolute path) holding held, as user; true when made.
bool make_link_as(uid_t user, const std::string &held, const std::string &path);
