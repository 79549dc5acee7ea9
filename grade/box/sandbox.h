// What run_box shares with the setup of the sandbox (sandbox.cpp): the
// bubblewrap argument list, this run's control groups, and the removal of a
// box folder without the sandbox.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "box/box.h"
#include "box/cgroup.h"

// This run's control groups; no backend when the boxes run without.
const CgroupRun& box_groups();
// A box's inputs as they are bound (inputs.cpp), and the files staged for
// them, removed after the box.
struct PlacedInput {
  std::string path;  // in the staging folder
  std::string name;  // in /box
};
struct PlacedInputs {
  std::vector<PlacedInput> files;
  std::vector<std::string> staged;
};
// Fills *placed with a read-only bind per input of `spec`; 0, or the errno
// with *error. The caller calls unstage_inputs after the box, also on failure.
int place_inputs(const SandboxSetup& setup, const BoxSpec& spec, PlacedInputs* placed,
                 std::string* error);
void unstage_inputs(PlacedInputs* placed);
// Forgets the files placed once for all their boxes, when the staging
// folder goes.
void forget_placed_inputs();
// bwrap's arguments for a box: the namespaces, the filter, the view, the
// box's folders and `inputs`, then the supervisor's `command`.
std::vector<std::string> bwrap_arguments(const SandboxSetup& setup, const BoxSpec& spec,
                                         int filter_fd, const PlacedInputs& inputs,
                                         const std::vector<std::string>& command);
// The entries of /etc a box sees (etc_view.cpp), in the order a copy makes
// them: each folder before what it holds.
struct EtcEntry {
  enum class Kind : std::uint8_t { folder, link, file };
  Kind kind;
  std::string path;
  mode_t mode;
  std::string target;  // of a link
};
// bwrap's binds of them, for a box of its own; without `copied_too`, of
// those that a slot's box binds beside the copies.
std::vector<std::string> etc_binds(bool copied_too);
// Lists those a slot's box copies into *entries; false, with none, when
// one cannot be copied (another kind of file, too deep, too many).
bool etc_entries(std::vector<EtcEntry>* entries);
// bwrap's arguments that make them in a box's own root: folders, links,
// and files copied from descriptors opened here, which are added to
// *files for the caller to pass to bwrap and close after. False, adding
// nothing, when a file cannot be opened.
bool etc_copy_arguments(const std::vector<EtcEntry>& entries, std::vector<std::string>* args,
                        std::vector<int>* files);
// The user of a box's slot: the --user for the first, then one id each.
void slot_user(const SandboxSetup& setup, int slot, uid_t* uid, gid_t* gid);
// The disk a file lies on, as "major:minor" of the whole disk (the I/O
// bounds take disks, not partitions); "" for a file system on no disk.
std::string disk_of(const std::string& path);
// Removes a folder tree of any depth without following a link; 0 or the
// errno of the first entry that stayed.
int remove_tree(const std::string& path);

// What a box's first process does between fork and exec (run_box.cpp):
// joins the box's group (unless it was made in it), takes a fresh session
// keyring, its core, no real-time or raised priority, and the box's user.
// Async-signal-safe.
struct BoxChild {
  bool in_group;
  const BoxGroup* group;
  bool drop_user;
  uid_t uid;
  gid_t gid;
  int core;              // -1: not pinned
  // The kernel ends it when the thread that started it ends: a box of one
  // run. A slot's box outlives the thread and ends when its socket closes.
  bool ends_with_grade;
};
int prepare_box_child(const void* context, bool in_cgroup);
// bwrap's arguments for a slot's kept box: its namespaces, the view, the
// staging folder, then the slot's supervisor's `command`.
std::vector<std::string> slot_bwrap_arguments(const SandboxSetup& setup,
                                              const std::vector<std::string>& command,
                                              std::vector<int>* files);
// What bwrap and a box's supervisor said on the memfd that was their
// standard error, at most BOX_ERROR_CAPACITY bytes, trailing blanks cut.
constexpr std::size_t BOX_ERROR_CAPACITY = 600;
std::string said_by_box(int errors);
// A fresh number for a box's control group.
int next_box_serial();
