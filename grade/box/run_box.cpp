// One box from start to end, in named steps: claim a core, make the
// control group, the filter and the pipes, start the box, wait for its
// report, end it and everything in it, account, clean up.
#include <fcntl.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "box/cores.h"
#include "box/filter.h"
#include "box/plan.h"
#include "box/sandbox.h"
#include "box/slot.h"

namespace {

// How long past its own wall bound a box may take before grade gives up on it.
constexpr int BOX_SPARE_MS = 15000;
// How often the peak memory is sampled where the kernel keeps no peak.
constexpr int SAMPLE_MS = 20;
// The box's own processes beside the program's: bwrap's and the supervisor.
constexpr std::int64_t BOX_OWN_TASKS = 2;

volatile std::sig_atomic_t stop_requested = 0;
// Never read: once written, every poll on it wakes, in every thread.
int stop_pipe[2] = {-1, -1};
std::atomic<int> box_serial{0};

// Everything one box holds, released in one place whichever way it ends.
struct Box {
  CoreClaim claim;
  BoxGroup group;
  int usage = -1, filter = -1, errors = -1, group_fd = -1;
  int report[2] = {-1, -1};
  std::string folder;  // without the sandbox
  PlacedInputs inputs; // in it
  pid_t child = -1;    // a box of its own: bwrap, or the supervisor without the sandbox
  int slot = -1;       // else the slot whose kept box runs it
  std::string said;    // what the slot's box said of its test
  bool shared_group = false;  // the slot's group of tests, not the box's own
  GroupStats baseline;        // its figures before the box

  ~Box() {
    for (int fd : {usage, filter, errors, group_fd, report[0], report[1]})
      if (fd >= 0) close(fd);
    unstage_inputs(&inputs);
    release_core(&claim);
  }
};

void fail(std::string* error, const std::string& what, int e) {
  *error = what + ": " + std::strerror(e);
}

BoxResult interrupted_result(const BoxSpec& spec) {
  BoxResult r;
  r.interrupted = true;
  r.output_bytes.assign(spec.outputs.size(), -1);
  return r;
}

bool make_group(const SandboxSetup& setup, const BoxSpec& spec, Box& box, std::string* error) {
  if (!setup.groups) return true;
  // The inputs are bound, not held: the group holds the memory limit alone.
  // pids.max counts bwrap's and the supervisor's tasks too.
  GroupLimits limits = {spec.limits.memory_bytes,
                        spec.limits.processes + (box.slot >= 0 ? 1 : BOX_OWN_TASKS),
                        box.claim.core, !setup.sandbox, setup.io_devices, setup.io};
  for (const BoxBind& b : spec.binds) {
    std::string disk = disk_of(b.host);
    if (!disk.empty() && std::find(limits.devices.begin(), limits.devices.end(), disk) ==
                             limits.devices.end())
      limits.devices.push_back(disk);
  }
  if (box.slot >= 0 && !slot_group(setup, box.slot, limits, &box.group, &box.baseline,
                                    &box.shared_group, error)) {
    slot_release(box.slot);
    box.slot = -1;
    return false;
  }
  if (!box.shared_group && cg_prepare(box_groups(), "box-" + std::to_string(next_box_serial()),
                                      limits, &box.group, error) != 0)
    return false;
  box.usage = cg_usage_fd(box.group);
  if (box.usage < 0) fail(error, "the group's CPU usage", errno);
  return box.usage >= 0;
}

bool make_pipes(Box& box, std::string* error) {
  if (pipe2(box.report, O_CLOEXEC) != 0) {
    fail(error, "pipe", errno);
    return false;
  }
  box.errors = memfd_create("box-stderr", MFD_CLOEXEC);
  if (box.errors < 0) fail(error, "memfd_create", errno);
  return box.errors >= 0;
}

// Without the sandbox a bind is a link in the box's folder; only folders
// below /box have a place there.
bool link_binds(const BoxSpec& spec, const std::string& folder, std::string* error) {
  constexpr char BOX_FOLDER[] = "/box/";
  for (const BoxBind& b : spec.binds) {
    if (b.box.rfind(BOX_FOLDER, 0) != 0 || b.box.size() == sizeof BOX_FOLDER - 1 ||
        b.box.find('/', sizeof BOX_FOLDER - 1) != std::string::npos) {
      *error = "without the sandbox a host folder can be given only as a folder of /box: " + b.box;
      return false;
    }
    std::string at = folder + "/" + b.box.substr(sizeof BOX_FOLDER - 1);
    if (symlink(b.host.c_str(), at.c_str()) != 0) {
      fail(error, "unable to link " + at, errno);
      return false;
    }
  }
  return true;
}

// In the slot's kept box: the group, the filter and the inputs go with the
// request; the slot's supervisor makes the rest.
bool start_in_slot(const SandboxSetup& setup, const BoxSpec& spec, Box& box, std::string* error) {
  box.filter = box_filter_fd(box.group.pinned, error);
  bool ready = box.filter >= 0 && place_inputs(setup, spec, &box.inputs, error) == 0;
  SlotTestParts parts = {&box.group, box.usage, box.report[1], box.filter, &box.inputs,
                         setup.pin ? box.claim.core : -1};
  if (!ready) slot_release(box.slot);
  else if (!slot_begin(box.slot, spec, parts, error)) ready = false;
  if (!ready) box.slot = -1;
  close(box.report[1]);
  box.report[1] = -1;
  if (box.filter >= 0) close(box.filter);
  box.filter = -1;
  return ready;
}

bool start_box(const SandboxSetup& setup, const BoxSpec& spec, Box& box, std::string* error) {
  if (box.slot >= 0) return start_in_slot(setup, spec, box, error);
  std::vector<std::string> supervisor = {"/proc/self/fd/" + std::to_string(setup.self_fd),
                                         SUPERVISOR_FLAG};
  std::vector<std::string> plan =
      plan_arguments(spec, box.report[1], box.usage, !setup.sandbox);
  supervisor.insert(supervisor.end(), plan.begin(), plan.end());
  BoxChild c = {setup.groups, &box.group, setup.drop_user, 0, 0, setup.pin ? box.claim.core : -1, true};
  slot_user(setup, spec.slot, &c.uid, &c.gid);

  ProcessSpec p;
  p.env = {"PATH=/usr/bin:/bin"};
  p.stderr_fd = box.errors;
  p.keep = {setup.self_fd, box.report[1]};
  if (box.usage >= 0) p.keep.push_back(box.usage);
  for (const BoxInput& in : spec.inputs) p.keep.push_back(in.fd);
  for (const BoxOutput& out : spec.outputs) p.keep.push_back(out.fd);
  for (int fd : {spec.stdout_fd, spec.stderr_fd})
    if (fd >= 0) p.keep.push_back(fd);
  if (setup.sandbox) {
    box.filter = box_filter_fd(box.group.pinned, error);
    if (box.filter < 0) return false;
    p.keep.push_back(box.filter);
    if (place_inputs(setup, spec, &box.inputs, error) != 0) return false;
    p.argv = bwrap_arguments(setup, spec, box.filter, box.inputs, supervisor);
    p.folder = "/";
  } else {
    char pattern[] = "/tmp/grade-box-XXXXXX";
    if (!mkdtemp(pattern)) {
      fail(error, "mkdtemp", errno);
      return false;
    }
    box.folder = pattern;
    if (setup.drop_user && chown(pattern, c.uid, c.gid) != 0) {
      fail(error, "chown box", errno);
      return false;
    }
    if (!link_binds(spec, box.folder, error)) return false;
    p.argv = supervisor;
    p.folder = box.folder;
  }
  // Where the interface allows, the box's first process is made in its group.
  box.group_fd = cg_clone_fd(box.group);
  p.cgroup_fd = box.group_fd;
  p.before_exec = prepare_box_child;
  p.context = &c;
  int e = start_process(p, &box.child);
  close(box.report[1]);
  box.report[1] = -1;
  if (box.filter >= 0) close(box.filter);
  box.filter = -1;
  if (e) fail(error, "fork", e);
  return e == 0;
}

enum class Waited : std::uint8_t { reported, gave_up, stopped };

// The supervisor's report, until the pipe closes; the box is given its
// wall bound and a spare before grade gives up on it.
Waited wait_report(const BoxSpec& spec, Box& box, GroupStats* samples, std::string* text) {
  bool sampling = cg_needs_sampling(box.group);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  long long patience_ms = spec.limits.wall_ms + BOX_SPARE_MS;
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = patience_ms - ((now.tv_sec - start.tv_sec) * 1000 +
                                    (now.tv_nsec - start.tv_nsec) / 1000000);
    if (left <= 0) return Waited::gave_up;
    struct pollfd pfd[2] = {{box.report[0], POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    bool stoppable = !spec.past_stop;
    int ready = poll(pfd, stoppable && stop_pipe[0] >= 0 ? 2 : 1,
                     sampling && left > SAMPLE_MS ? SAMPLE_MS : static_cast<int>(left));
    if (stoppable && stop_requested) return Waited::stopped;
    if (ready > 0 && !(pfd[0].revents & (POLLIN | POLLHUP | POLLERR))) ready = 0;
    if (sampling) cg_sample(box.group, samples);
    if (ready <= 0) continue;
    std::string chunk;
    read_all(box.report[0], &chunk, REPORT_CAPACITY);
    text->append(chunk);
    return Waited::reported;
  }
}

// Nothing of the box is left: its group emptied, else its first process
// killed (the box's pid 1 goes with bwrap; without the sandbox the
// supervisor ends the tree on SIGTERM). `whole`: the box's report is, so a
// slot's answer need not be waited for.
void end_box(const SandboxSetup& setup, Box& box, bool at_once, bool whole) {
  // A kept box's test ends with its group, whose processes all are the
  // test's; the slot's supervisor then reaps and answers.
  if (box.slot >= 0) {
    cg_kill(box.group);
    slot_end(box.slot, BOX_SPARE_MS, whole, &box.said);
    return;
  }
  if (box.child > 0 && at_once) {
    if (box.group.count > 0) cg_kill(box.group);
    else kill(box.child, setup.sandbox ? SIGKILL : SIGTERM);
  }
  int status;
  if (box.child > 0) wait_process(box.child, &status);
  box.child = -1;
  if (box.group.count > 0) cg_kill(box.group);
}

// Descriptors that the box sent over a unix socket and that no one
// received stay allocated until the kernel's collector runs; closing a
// unix socket runs it.
void collect_in_flight() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    close(pair[0]);
    close(pair[1]);
  }
}

// The box ended without a report: when the group shows that memory ran
// out, the supervisor was one of the processes it took, and that is the
// run's result.
bool result_without_report(const BoxSpec& spec, const GroupStats& g, BoxResult* r) {
  if (g.oom_kills == 0 && !g.limit_hit) return false;
  *r = BoxResult{};
  r->signal = SIGKILL;
  r->cpu_us = g.cpu_us;
  r->output_bytes.assign(spec.outputs.size(), -1);
  return true;
}

void add_group_figures(const GroupStats& g, BoxResult* r) {
  r->in_group = true;
  r->memory_kib = g.memory_peak_bytes / 1024;
  r->oom_kills = g.oom_kills;
  r->memory_limit_hit = g.limit_hit;
  r->pids_peak = g.pids_peak;
}

// After the box: its figures, its group and folder gone.
bool finish_box(const BoxSpec& spec, Box& box, Waited waited, const std::string& text,
                GroupStats stats, BoxResult* result, std::string* error) {
  if (box.group.count > 0) cg_stats(box.group, &stats);
  if (box.shared_group) cg_since(box.baseline, &stats);
  int removed = box.shared_group ? 0 : cg_remove(&box.group);
  int kept = box.folder.empty() ? 0 : remove_tree(box.folder);
  collect_in_flight();
  if (removed) {
    fail(error, "unable to remove the box's control group", removed);
    return false;
  }
  if (kept) {
    fail(error, "unable to remove the box folder " + box.folder, kept);
    return false;
  }
  if (waited == Waited::stopped) {
    *result = interrupted_result(spec);
    return true;
  }
  bool in_group = box.usage >= 0;
  if (waited == Waited::reported && report_parse(text, spec.outputs.size(), result)) {
    if (in_group) add_group_figures(stats, result);
    return true;
  }
  if (in_group && result_without_report(spec, stats, result)) {
    add_group_figures(stats, result);
    return true;
  }
  std::string said = box.slot >= 0 ? box.said : said_by_box(box.errors);
  *error = waited == Waited::gave_up
               ? "the box did not end in time"
               : "the box failed" + (said.empty() ? std::string() : ": " + said);
  return false;
}

}  // namespace

std::string said_by_box(int errors) {
  std::string said;
  if (errors < 0) return said;
  lseek(errors, 0, SEEK_SET);
  read_all(errors, &said, BOX_ERROR_CAPACITY);
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  return said;
}

// Between fork and exec: into the group first (the box's every process is
// counted), then a keyring of its own, then the core, then the user.
int prepare_box_child(const void* context, bool in_cgroup) {
  const BoxChild& c = *static_cast<const BoxChild*>(context);
  if (c.in_group && !in_cgroup) {
    int e = cg_enter(*c.group);
    if (e) return e;
  }
  // A fresh anonymous session keyring: nothing of the organiser's.
  if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 && errno != ENOSYS)
    return errno;
  if (c.core >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(c.core, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return errno;
  }
  for (int resource : {RLIMIT_RTPRIO, RLIMIT_NICE, RLIMIT_RTTIME}) {
    struct rlimit zero = {0, 0};
    if (setrlimit(resource, &zero) != 0) return errno;
  }
  // The raw calls: the C library's would signal the threads it believes
  // this process has, which a child made by clone3 has not.
  if (c.drop_user && (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setgid, c.gid) != 0 ||
                      syscall(SYS_setuid, c.uid) != 0))
    return errno;
  // After the user change, which would clear it: the box ends with grade.
  if (c.ends_with_grade) prctl(PR_SET_PDEATHSIG, SIGKILL);
  return 0;
}

int next_box_serial() { return ++box_serial; }

void request_box_stop() {
  stop_requested = 1;
  if (stop_pipe[1] >= 0) {
    int saved = errno;
    (void)!write(stop_pipe[1], "x", 1);
    errno = saved;
  }
}

bool box_stop_requested() { return stop_requested != 0; }

namespace {

// One box, in its slot's kept box where `keep` and the slot allow.
// *in_slot: the slot it was tried in, else -1.
bool run_once(const SandboxSetup& setup, const BoxSpec& spec, bool keep, BoxResult* result,
              std::string* error, int* in_slot) {
  Box box;
  static volatile std::sig_atomic_t never = 0;
  if (setup.pin && !claim_core(&box.claim, spec.past_stop ? &never : &stop_requested)) {
    *result = interrupted_result(spec);
    return true;
  }
  box.slot = keep ? slot_take(setup, spec) : -1;
  *in_slot = box.slot;
  if (!make_group(setup, spec, box, error) || !make_pipes(box, error) ||
      !start_box(setup, spec, box, error)) {
    end_box(setup, box, true, false);
    if (!box.shared_group) cg_remove(&box.group);
    if (!box.folder.empty()) remove_tree(box.folder);
    return false;
  }
  GroupStats samples;
  std::string text;
  Waited waited = wait_report(spec, box, &samples, &text);
  BoxResult parsed;
  bool whole = waited == Waited::reported && report_parse(text, spec.outputs.size(), &parsed);
  end_box(setup, box, waited != Waited::reported, whole);
  bool done = finish_box(spec, box, waited, text, samples, result, error);
  if (done && *in_slot >= 0) slot_served(*in_slot);
  return done;
}

}  // namespace

bool run_box(const SandboxSetup& setup, const BoxSpec& spec, BoxResult* result,
             std::string* error) {
  static const bool piped = pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
  (void)piped;
  if (stop_requested && !spec.past_stop) {
    *result = interrupted_result(spec);
    return true;
  }
  int in_slot = -1;
  if (run_once(setup, spec, true, result, error, &in_slot)) return true;
  // A kept box that never worked here: this box and every later one are
  // built on their own, as without slots.
  if (in_slot < 0 || !slot_failed(in_slot)) return false;
  error->clear();
  return run_once(setup, spec, false, result, error, &in_slot);
}
