// grade's side of the kept boxes: one per slot, made at its first test,
// asked for each test over a socket, ended at the end of the grading (or
// when it fails, to be made again for its next test).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "box/cores.h"
#include "box/slot.h"

namespace {

// The slot's own box: bwrap's monitor and the slot's supervisor, and a
// test's process for the moment before it joins its group.
constexpr std::int64_t SLOT_TASKS = 8;
// Where the tests share the slot's tasks folder, its own two count there,
// and the last test's first process on its way out.
constexpr std::int64_t SLOT_OWN_TASKS = 3;
// The supervisor, a copy of grade that allocates little: far more than it
// takes, far less than a box.
constexpr std::int64_t SLOT_MEMORY_BYTES = std::int64_t{64} << 20;
// How long a slot's box that was asked to end may take before it is killed,
// and a test's first process that reported before the slot answers.
constexpr int SLOT_END_MS = 2000;

struct Slot {
  std::atomic<bool> busy{false};
  // Read by other threads looking for an idle slot; the rest is its
  // holder's alone.
  std::atomic<bool> up{false};
  pid_t box = -1;        // bwrap
  int socket = -1;       // grade's end
  int errors = -1;       // what bwrap and the supervisor said
  BoxGroup group;        // the slot's own: bwrap and the supervisor
  // The group of the slot's tests, emptied and reset between them, where
  // the interface can reset its figures; else each test has a fresh one.
  BoxGroup tests;
  bool reusable = true;
  bool served = false;   // a box finished in it
  // False while slots_start's thread makes the group of its tests.
  std::atomic<bool> tests_ready{true};
  // Tests that reported, whose answers, sent once their first processes
  // have ended, are yet to be read. The next test is sent without waiting
  // for the last one's: while the kernel tears down that test's namespaces
  // (a grace period of its mount lock, a millisecond at 15 slots) grade
  // writes its records and the slot starts the next. Older answers are
  // waited for, so that at most two tests are on their way.
  int answers_due = 0;
};

std::vector<std::unique_ptr<Slot>> slots;
std::atomic<std::int64_t> made{0};
std::atomic<bool> given_up{false};
std::atomic<bool> closing{false};  // no box is to run in a slot any more

void fail(std::string* error, const std::string& what, int e) {
  *error = what + ": " + std::strerror(e);
}

// Waits up to `ms` for the slot's box to end by itself; then ends it. A
// descriptor of the process tells its end at once; where the kernel has
// none, the wait is looked at each millisecond.
void reap_box(Slot& s, int ms) {
  int ended = s.box > 0 ? static_cast<int>(syscall(SYS_pidfd_open, s.box, 0)) : -1;
  if (ended >= 0) {
    struct pollfd p = {ended, POLLIN, 0};
    while (poll(&p, 1, ms) < 0 && errno == EINTR) {
    }
    close(ended);
  }
  for (int waited = 0; s.box > 0; waited += 1) {
    int status;
    pid_t got = waitpid(s.box, &status, WNOHANG);
    if (got == s.box || (got < 0 && errno == ECHILD)) break;
    if (waited >= ms) {
      cg_kill(s.group);
      wait_process(s.box, &status);
      break;
    }
    struct timespec pause = {0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  s.box = -1;
}

// Closing grade's end tells the supervisor to end; the pid namespace ends
// whatever is left with it.
void end_slot(Slot& s, int ms) {
  if (s.socket >= 0) close(s.socket);
  s.socket = -1;
  reap_box(s, ms);
  for (BoxGroup* g : {&s.tests, &s.group}) {
    cg_kill(*g);
    cg_remove(g);
  }
  if (s.errors >= 0) close(s.errors);
  s.errors = -1;
  s.up = false;
  s.answers_due = 0;
}

// The slot's answer to its last test, waited for up to `ms`. False when
// there was none: the slot's box is ended, to be made again for its next
// test.
bool read_answer(Slot& s, long long ms, std::string* said) {
  struct pollfd p = {s.socket, POLLIN, 0};
  int ready;
  do ready = poll(&p, 1, static_cast<int>(ms));
  while (ready < 0 && errno == EINTR);
  char answer[SLOT_ANSWER_CAPACITY];
  ssize_t got = ready > 0 ? recv(s.socket, answer, sizeof answer, 0) : -1;
  int status = 0;
  bool answered = got > 0 && slot_answer_parse(std::string(answer, static_cast<std::size_t>(got)),
                                               &status, said);
  if (!answered) {
    std::string box = said_by_box(s.errors);
    end_slot(s, 0);
    *said = ready == 0 ? "the slot's box did not answer"
                       : "the slot's box ended" + (box.empty() ? std::string() : ": " + box);
  }
  while (!said->empty() && (said->back() == '\n' || said->back() == ' ')) said->pop_back();
  return answered;
}

// Reads the answers due until at most `left` are, waiting up to
// SLOT_END_MS for each; the last of them only if it has come. False when
// the slot failed to answer (it has been ended).
bool take_answers(Slot& s, int left) {
  while (s.up && s.answers_due > 0) {
    bool waiting = s.answers_due > left;
    struct pollfd p = {s.socket, POLLIN, 0};
    if (!waiting && poll(&p, 1, 0) <= 0) return true;
    std::string said;
    if (!read_answer(s, SLOT_END_MS, &said)) return false;
    --s.answers_due;
  }
  return true;
}

// `core`: the first test's, where the tests are pinned (a cpuset folder
// then is the slot's too).
bool make_own_group(const SandboxSetup& setup, int core, Slot& s, std::string* error) {
  GroupLimits limits = {SLOT_MEMORY_BYTES, SLOT_TASKS, core, false, setup.io_devices, setup.io};
  return cg_prepare(box_groups(), "slot-" + std::to_string(next_box_serial()), limits, &s.group,
                    error) == 0;
}

// The group of the slot's tests, beside its own; each test sets its limits
// again (cg_reuse).
bool make_tests_group(const GroupLimits& limits, Slot& s, std::string* error) {
  GroupLimits beside = limits;
  beside.tasks += SLOT_OWN_TASKS;
  return cg_prepare_beside(box_groups(), s.group,
                           "slot-" + std::to_string(next_box_serial()) + "-tests", beside, &s.tests,
                           error) == 0;
}

// The slot's box, in its own group.
bool start_slot_box(const SandboxSetup& setup, int index, Slot& s, std::string* error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    fail(error, "socketpair", errno);
    cg_remove(&s.group);
    return false;
  }
  s.socket = pair[0];
  s.errors = memfd_create("slot-stderr", MFD_CLOEXEC);
  if (s.errors < 0) {
    fail(error, "memfd_create", errno);
    close(pair[1]);
    end_slot(s, 0);
    return false;
  }
  std::vector<std::string> supervisor = {"/proc/self/fd/" + std::to_string(setup.self_fd),
                                         SUPERVISOR_FLAG, SLOT_WORD, std::to_string(pair[1])};
  BoxChild c = {true, &s.group, setup.drop_user, 0, 0, -1, false};
  slot_user(setup, index, &c.uid, &c.gid);
  ProcessSpec p;
  std::vector<int> etc_files;
  p.argv = slot_bwrap_arguments(setup, supervisor, &etc_files);
  p.env = {"PATH=/usr/bin:/bin"};
  p.folder = "/";
  p.stderr_fd = s.errors;
  p.keep = {setup.self_fd, pair[1]};
  p.keep.insert(p.keep.end(), etc_files.begin(), etc_files.end());
  int group_fd = cg_clone_fd(s.group);
  p.cgroup_fd = group_fd;
  p.before_exec = prepare_box_child;
  p.context = &c;
  int e = start_process(p, &s.box);
  if (group_fd >= 0) close(group_fd);
  for (int fd : etc_files) close(fd);
  close(pair[1]);
  if (e) {
    fail(error, "fork", e);
    s.box = -1;
    end_slot(s, 0);
    return false;
  }
  s.up = true;
  ++made;
  return true;
}

bool make_slot(const SandboxSetup& setup, int index, int core, Slot& s, std::string* error) {
  return make_own_group(setup, core, s, error) && start_slot_box(setup, index, s, error);
}

// A test's request, and the join files opened for it, closed once it is sent.
struct Request {
  SlotRequest q;
  int joins[2 * SLOT_JOIN_CAPACITY] = {};  // the test's group's, then the slot's
  int join_count = 0;
  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() {
    for (int i = 0; i < join_count; ++i) close(joins[i]);
  }
};

bool fill_request(const BoxSpec& spec, const SlotTestParts& t, const BoxGroup& own, Request* r,
                  std::string* error) {
  SlotRequest& q = r->q;
  if (t.core >= 0) q.words.push_back("core=" + std::to_string(t.core));
  int count = cg_join_fds(*t.group, r->joins, SLOT_JOIN_CAPACITY);
  int back = count < 0 ? 0 : cg_leave_fds(*t.group, own, r->joins + count, SLOT_JOIN_CAPACITY);
  if (count < 0 || back < 0) {
    r->join_count = count < 0 ? 0 : count;
    fail(error, "the test's control group", count < 0 ? -count : -back);
    return false;
  }
  r->join_count = count + back;
  for (int i = 0; i < count; ++i) q.words.push_back("join=" + std::to_string(q.name(r->joins[i])));
  for (int i = count; i < count + back; ++i)
    q.words.push_back("leave=" + std::to_string(q.name(r->joins[i])));
  q.words.push_back("filter=" + std::to_string(q.name(t.filter)));
  for (const PlacedInput& in : t.inputs->files) q.words.push_back("bind=" + in.path + ":" + in.name);
  for (const BoxBind& b : spec.binds)
    q.words.push_back("folder=" + b.host + ":" + b.box.substr(std::strlen("/box/")));
  // The plan names the descriptors as the test will hold them.
  BoxSpec named = spec;
  for (BoxInput& in : named.inputs)
    if (in.copied) in.fd = q.name(in.fd);
  for (BoxOutput& out : named.outputs) out.fd = q.name(out.fd);
  if (named.stdout_fd >= 0) named.stdout_fd = q.name(named.stdout_fd);
  if (named.stderr_fd >= 0) named.stderr_fd = q.name(named.stderr_fd);
  int usage = t.usage >= 0 ? q.name(t.usage) : -1;
  std::vector<std::string> plan = plan_arguments(named, q.name(t.report), usage, false);
  q.words.push_back("plan");
  q.words.insert(q.words.end(), plan.begin(), plan.end());
  return true;
}

// 0, or the errno of the send (EPIPE: the slot's box has ended).
int send_request(int socket, const SlotRequest& q) {
  std::string bytes = slot_request_bytes(q);
  if (bytes.size() > SLOT_REQUEST_CAPACITY || q.fds.size() > SLOT_FD_CAPACITY) return E2BIG;
  struct iovec iov = {bytes.data(), bytes.size()};
  std::vector<char> control(CMSG_SPACE(sizeof(int) * q.fds.size()));
  struct msghdr m = {};
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = control.data();
  m.msg_controllen = control.size();
  struct cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * q.fds.size());
  std::memcpy(CMSG_DATA(c), q.fds.data(), sizeof(int) * q.fds.size());
  for (;;) {
    ssize_t sent = sendmsg(socket, &m, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(bytes.size())) return 0;
    if (sent < 0 && errno == EINTR) continue;
    return sent < 0 ? errno : EIO;
  }
}

// A host folder the slot's box sees: read-only, below the staging folder
// (bound into the slot's box), at a folder of /box.
bool bind_fits(const SandboxSetup& setup, const BoxBind& b) {
  constexpr char BOX[] = "/box/";
  std::string below = setup.stage + "/";
  return !b.writable && b.host.rfind(below, 0) == 0 &&
         b.host.find("/..", below.size() - 1) == std::string::npos &&
         b.host.find(':') == std::string::npos && b.box.rfind(BOX, 0) == 0 &&
         b.box.size() > sizeof BOX - 1 && b.box.find('/', sizeof BOX - 1) == std::string::npos;
}

bool take(Slot& s, bool up_only) {
  bool idle = false;
  if (up_only && !s.up) return false;
  return s.busy.compare_exchange_strong(idle, true);
}

// slots_start's thread, which makes the groups of the slots' tests.
std::thread tests_groups;

void await_tests_groups() {
  if (tests_groups.joinable()) tests_groups.join();
}

void make_tests_groups(const SandboxSetup& setup, int count) {
  for (int i = 0; i < count; ++i) {
    Slot& s = *slots[static_cast<std::size_t>(i)];
    std::string error;
    // The first test's limits replace these.
    GroupLimits limits = {SLOT_MEMORY_BYTES, SLOT_TASKS, -1, false, setup.io_devices, setup.io};
    if (s.up && s.reusable && s.tests.count == 0) make_tests_group(limits, s, &error);
    s.tests_ready = true;
    s.tests_ready.notify_all();
  }
}

}  // namespace

void slots_init(int count) {
  await_tests_groups();
  slots.clear();
  given_up = false;
  closing = false;
  for (int i = 0; i < count; ++i) slots.push_back(std::make_unique<Slot>());
}

namespace {

bool slots_usable(const SandboxSetup& setup) {
  return setup.sandbox && setup.groups && setup.keep_slots && !setup.stage.empty() && !given_up &&
         !closing;
}

}  // namespace

void slots_start(const SandboxSetup& setup, int count) {
  count = std::min(count, static_cast<int>(slots.size()));
  if (!slots_usable(setup) || count <= 0) return;
  await_tests_groups();
  for (int i = 0; i < count; ++i) {
    Slot& s = *slots[static_cast<std::size_t>(i)];
    std::string error;
    // Placed on a core of its own while bwrap builds it; each test then
    // pins it where its claim says.
    if (!s.up) make_slot(setup, i, setup.pin ? core_at(i) : -1, s, &error);
    s.tests_ready = false;
  }
  tests_groups = std::thread(make_tests_groups, std::cref(setup), count);
}

int slot_take(const SandboxSetup& setup, const BoxSpec& spec) {
  if (!slots_usable(setup) || spec.slot < 0 || static_cast<std::size_t>(spec.slot) >= slots.size())
    return -1;
  for (const BoxBind& b : spec.binds)
    if (!bind_fits(setup, b)) return -1;
  if (take(*slots[static_cast<std::size_t>(spec.slot)], false)) return spec.slot;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (take(*slots[i], true)) return static_cast<int>(i);
  return -1;
}

void slot_release(int slot) { slots[static_cast<std::size_t>(slot)]->busy = false; }

bool slot_group(const SandboxSetup& setup, int slot, const GroupLimits& limits, BoxGroup* group,
                GroupStats* baseline, bool* shared, std::string* error) {
  Slot& s = *slots[static_cast<std::size_t>(slot)];
  s.tests_ready.wait(false);
  int status;
  // A slot that does not answer is made again.
  take_answers(s, 1);
  // A slot's box that ended since its last test (killed, say) is made again.
  if (s.up && waitpid(s.box, &status, WNOHANG) == s.box) {
    s.box = -1;
    end_slot(s, 0);
  }
  if (!s.up && !make_slot(setup, slot, limits.core, s, error)) return false;
  *shared = false;
  if (!s.reusable) return true;
  if (s.tests.count == 0 && !make_tests_group(limits, s, error)) return false;
  GroupLimits beside = limits;
  beside.tasks += SLOT_OWN_TASKS;
  int e = cg_reuse(s.tests, beside, baseline, error);
  if (e == ENOTSUP) {
    cg_remove(&s.tests);
    s.reusable = false;
    return true;
  }
  if (e) return false;
  *group = s.tests;
  *shared = true;
  return true;
}

bool slot_begin(int slot, const BoxSpec& spec, const SlotTestParts& parts, std::string* error) {
  Slot& s = *slots[static_cast<std::size_t>(slot)];
  Request r;
  if (!fill_request(spec, parts, s.group, &r, error)) {
    s.busy = false;
    return false;
  }
  int e = send_request(s.socket, r.q);
  if (e) {
    std::string box = said_by_box(s.errors);
    end_slot(s, 0);
    fail(error, "unable to start the test in its slot" + (box.empty() ? std::string() : " (" + box + ")"), e);
    s.busy = false;
  }
  return e == 0;
}

bool slot_end(int slot, long long patience_ms, bool reported, std::string* said) {
  Slot& s = *slots[static_cast<std::size_t>(slot)];
  bool answered = true;
  if (reported) ++s.answers_due;
  else answered = take_answers(s, 0) && read_answer(s, patience_ms, said);
  s.busy = false;
  return answered;
}

void slot_served(int slot) { slots[static_cast<std::size_t>(slot)]->served = true; }

bool slot_failed(int slot) {
  Slot& s = *slots[static_cast<std::size_t>(slot)];
  if (s.served) return false;
  given_up = true;
  return true;
}

bool slots_in_use() { return !given_up; }

void slot_retire(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size()) return;
  Slot& s = *slots[static_cast<std::size_t>(slot)];
  s.tests_ready.wait(false);
  // Taken for good: slot_take never hands it out again.
  if (!take(s, false)) return;
  if (s.up) end_slot(s, SLOT_END_MS);
}

void slots_close() {
  await_tests_groups();
  closing = true;
  for (const auto& s : slots)
    if (s->up && s->socket >= 0) {
      close(s->socket);
      s->socket = -1;
    }
}

void end_slots() {
  await_tests_groups();
  // Every slot's box is told first: they end side by side, not in turn.
  for (const auto& s : slots)
    if (s->up && s->socket >= 0) {
      close(s->socket);
      s->socket = -1;
    }
  for (const auto& s : slots)
    if (s->up) end_slot(*s, SLOT_END_MS);
}

std::int64_t slot_boxes_made() { return made; }
