// What run_box shares with the setup of the sandbox (sandbox.cpp): the
// bubblewrap argument list, this run's control groups, and the removal of a
// box folder without the sandbox.
#pragma once

#include <string>
#include <vector>

#include "box/box.h"
#include "box/cgroup.h"

// This run's control groups; no backend when the boxes run without.
const CgroupRun& box_groups();
// bwrap's arguments for a box: the namespaces, the filter, the view, the
// box's folders, then the supervisor's `command`.
std::vector<std::string> bwrap_arguments(const SandboxSetup& setup, const BoxSpec& spec,
                                         int filter_fd, const std::vector<std::string>& command);
// The bytes of the box's inputs, which the box holds beside its limits.
std::int64_t input_bytes(const BoxSpec& spec);
// The user of a box's slot: the --user for the first, then one id each.
void slot_user(const SandboxSetup& setup, int slot, uid_t* uid, gid_t* gid);
// Removes a folder tree of any depth without following a link; 0 or the
// errno of the first entry that stayed.
int remove_tree(const std::string& path);
