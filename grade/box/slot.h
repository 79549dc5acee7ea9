// The box a slot keeps for a whole grading, so that a test costs little
// more than its namespaces: grade's side (slot.cpp) and the supervisor that
// stays in it (slot_supervisor.cpp).
//
// Made once per slot, by bubblewrap: the user, network (loopback only) and
// UTS namespaces, the read-only view of the system, the staging folder of
// the inputs, and the slot's supervisor as its pid 1, in a small control
// group of its own. The supervisor keeps the capabilities of the slot's
// user namespace, which no program ever holds.
// Made for every test, by the slot's supervisor on grade's request: a
// process in fresh pid, IPC, mount and cgroup namespaces that joins the
// test's control group (kept by the slot and reset between tests where the
// kernel's interface allows, else made for the test), takes a
// fresh session keyring, mounts size- and inode-capped tmpfs at /box and
// /tmp, binds the inputs read-only, mounts a fresh /proc, drops every
// capability, loads the filter and supervises the run as any box's
// supervisor does. Once it has reported, that process goes back to the
// slot's own group; grade empties the test's group and writes the test's
// records while the process's namespaces are torn down; the slot's
// supervisor reaps it and answers, and grade reads the answer before it
// sends the slot's next test, which may be another submission's: nothing
// of the test is left in it, not even its teardown.
#pragma once

#include <cstdint>
#include <string>

#include "box/box.h"
#include "box/cgroup.h"
#include "box/plan.h"
#include "box/sandbox.h"

// grade --box-supervisor slot FD: the supervisor of a slot, on socket FD.
constexpr char SLOT_WORD[] = "slot";

// ---------------------------------------------------------------------------
// grade's side
// ---------------------------------------------------------------------------

// Room for `count` slots; none is made before slots_start or its first test.
void slots_init(int count);
// Starts the boxes of the first `count` slots, which bubblewrap then builds
// while grade does the grading's other first steps, and on a thread the
// groups of their tests, which a slot's first test waits for. One that
// cannot be made now is tried again at its first test.
void slots_start(const SandboxSetup& setup, int count);
// Takes a kept box for one box of `spec`, when it can run there: the
// sandbox, control groups, and host folders only read and made by
// make_box_folder. The slot of spec.slot when no other box holds it, else
// any slot that is up and idle (a box outside the slots, such as an
// evaluation, runs in the slot of the worker that asks). The slot, or -1:
// the box runs on its own.
int slot_take(const SandboxSetup& setup, const BoxSpec& spec);

// Gives the slot back when its test is not started after all.
void slot_release(int slot);
// What grade made for the test: its group, the descriptors the supervisor
// needs, the staged inputs, the core (-1: none).
struct SlotTestParts {
  const BoxGroup* group;
  int usage;
  int report;
  int filter;
  const PlacedInputs* inputs;
  int core;
};

// Makes the slot's box when it is not up, and readies the group of its
// tests for one more: *group is the slot's, reset, with its *baseline
// (*shared); or, where the interface cannot reset its figures, *shared is
// false and the test makes a fresh group of its own. False with *error.
bool slot_group(const SandboxSetup& setup, int slot, const GroupLimits& limits, BoxGroup* group,
                GroupStats* baseline, bool* shared, std::string* error);
// Sends the test to the box of `slot`, which slot_take gave it. False with
// *error: the slot is released, the test never started.
bool slot_begin(int slot, const BoxSpec& spec, const SlotTestParts& parts, std::string* error);
// After grade emptied the test's group: releases the slot. A test that
// reported leaves the slot's answer to be read before its next test, once
// the test's first process has ended; else it is waited for, up to
// `patience_ms`. False when there was none (the slot's box is ended, and
// made again for its next test); *said: what the test or the slot's box
// said of a failure.
bool slot_end(int slot, long long patience_ms, bool reported, std::string* said);
// After a box that ran in `slot` was finished: the slot's box serves.
void slot_served(int slot);
// After a box of `slot` failed: when the slot's box never served a box
// (bubblewrap refuses what a kept box needs, say), slots are given up for
// the rest of the grading and true is returned: the box is to run again
// on its own. False: the failure is the box's.
bool slot_failed(int slot);
// Whether slots are still in use (no slot_failed gave them up).
bool slots_in_use();
// Ends the box of `slot` and removes its groups, unless another box holds
// it now; from then on no box runs in it, nor is it made again.
void slot_retire(int slot);
// Tells every slot's box to end, without waiting: a box from now on runs
// on its own. The slots' threads are done.
void slots_close();
// Ends every slot's box and removes its group. Before the run's groups go.
void end_slots();
// How many slot boxes this grading made.
std::int64_t slot_boxes_made();

// ---------------------------------------------------------------------------
// The box's side
// ---------------------------------------------------------------------------

// Serves the slot's requests until grade closes the socket.
[[noreturn]] void supervise_slot(int socket);
// Runs one plan as the box's supervisor and reports it (supervisor.cpp).
[[noreturn]] void supervise_plan(const Plan& plan);
