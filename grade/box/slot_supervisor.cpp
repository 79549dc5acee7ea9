// Inside a slot's kept box: its supervisor, pid 1 of the slot's pid
// namespace, serves one test at a time. For each it makes the test's first
// process in fresh pid, IPC and mount namespaces; that process makes the
// test's box from the slot's (its group, its keyring, its folders, its
// /proc), gives up every capability, loads the filter and supervises the
// run. The slot's supervisor waits for it and answers grade.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/keyctl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box/slot.h"
#include "fail.h"

namespace {

// Each test's tmpfs may hold this many files and folders: far more than a
// compiler writes, and the kernel's memory for their inodes is bounded.
constexpr int TEST_INODES = 16384;
constexpr std::size_t FILTER_CAPACITY = BPF_MAXINSNS;
constexpr std::size_t SAID_CAPACITY = 512;
constexpr std::size_t OPTIONS_CAPACITY = 128;

char request[SLOT_REQUEST_CAPACITY];
struct sock_filter filter_program[FILTER_CAPACITY];

[[noreturn]] void give_up(const char* what, int e) {
  std::fprintf(stderr, "grade: fatal: box test: %s: %s\n", what, std::strerror(e));
  _exit(EXIT_SYSTEM);
}

void check(int result, const char* what) {
  if (result != 0) give_up(what, errno);
}

// The request's descriptors at the numbers its words give them.
void place_descriptors(const int* fds, int count) {
  for (int i = 0; i < count; ++i) {
    if (fds[i] >= SLOT_FD_BASE) give_up("a descriptor out of place", EBADF);
    if (dup3(fds[i], SLOT_FD_BASE + i, O_CLOEXEC) < 0) give_up("dup3", errno);
    close(fds[i]);
  }
}

// Into the test's group before anything of the test is made, so that all
// of it is counted there; its cgroup namespace then shows that group as
// its root.
void join_group(const SlotTest& t) {
  for (int i = 0; i < t.join_count; ++i) {
    if (write(t.joins[i], "0", 1) != 1) give_up("joining the test's group", errno);
    close(t.joins[i]);
  }
  if (unshare(CLONE_NEWCGROUP) != 0 && errno != EINVAL) give_up("unshare", errno);
}

void mount_tmpfs(const char* at, long long bytes, const char* mode) {
  char options[OPTIONS_CAPACITY];
  std::snprintf(options, sizeof options, "size=%lld,nr_inodes=%d,mode=%s", bytes, TEST_INODES,
                mode);
  check(mount("box", at, "tmpfs", MS_NOSUID | MS_NODEV, options), at);
}

// A read-only bind of a staged input, or of a host folder, at /box/NAME.
void bind_input(const char* from, const char* name, bool folder) {
  char to[4096];
  if (std::snprintf(to, sizeof to, "/box/%s", name) >= static_cast<int>(sizeof to))
    give_up(name, ENAMETOOLONG);
  if (folder) {
    check(mkdir(to, 0755), to);
  } else {
    int fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) give_up(to, errno);
    close(fd);
  }
  check(mount(from, to, nullptr, MS_BIND, nullptr), to);
  // A bind takes the flags of the mount it comes from, the slot's
  // read-only staging folder: every further mount is a turn of the
  // kernel's mount lock that the other slots wait for.
  struct statvfs st;
  constexpr unsigned long LOCKED = ST_RDONLY | ST_NOSUID | ST_NODEV;
  if (statvfs(to, &st) == 0 && (st.f_flag & LOCKED) == LOCKED) return;
  check(mount(nullptr, to, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr),
        to);
}

// The test's folders: what the program writes is its own and goes with
// the test. The inputs are bound before /tmp is covered, for the staging
// folder lies below it. The slot's mounts are private (supervise_slot), so
// none of these reaches the slot's namespace or another test's.
void make_folders(const SlotTest& t) {
  long long room = t.plan.limits.file_size_bytes;
  mount_tmpfs("/box", room, "0755");
  for (int i = 0; i < t.bind_count; ++i) bind_input(t.bind_from[i], t.bind_to[i], t.bind_folder[i]);
  mount_tmpfs("/tmp", room, "1777");
  check(mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr), "/proc");
  check(chdir("/box"), "/box");
}

// The bounding set limits only what an exec may gain, and the slot's
// supervisor never execs: it drops the set once for all its tests, whose
// own check then finds nothing left. Each drop is a change of the
// process's credentials, a tenth of a millisecond for the set.
void drop_bounding_set() {
  for (int cap = 0; cap <= 63; ++cap) {
    int in = prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
    if (in < 0 && errno == EINVAL) break;
    if (in != 0 && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
      give_up("the bounding capabilities", errno);
  }
}

// The slot's capabilities end here: none is left for the program, nor can
// it gain one (no_new_privs), and the filter holds from now on.
void lock_down(const SlotTest& t) {
  check(prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0), "ambient capabilities");
  drop_bounding_set();
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct none[2] = {};
  check(static_cast<int>(syscall(SYS_capset, &header, none)), "capset");
  check(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), "no_new_privs");
  ssize_t got = pread(t.filter, filter_program, sizeof filter_program, 0);
  if (got <= 0 || got % static_cast<ssize_t>(sizeof filter_program[0]) != 0)
    give_up("reading the filter", got < 0 ? errno : EINVAL);
  close(t.filter);
  struct sock_fprog program = {
      static_cast<unsigned short>(static_cast<std::size_t>(got) / sizeof filter_program[0]),
      filter_program};
  check(static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program)), "seccomp");
}

[[noreturn]] void start_test(std::size_t length, const int* fds, int count, int said) {
  // The test ends with the slot's supervisor.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (dup2(said, 2) < 0) _exit(EXIT_SYSTEM);
  close(said);
  place_descriptors(fds, count);
  static SlotTest t;
  const char* wrong = slot_request_parse(request, length, &t);
  if (wrong) give_up(wrong, EINVAL);
  join_group(t);
  // A fresh anonymous session keyring: nothing of an earlier test's.
  if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 && errno != ENOSYS)
    give_up("keyctl", errno);
  if (t.core >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(t.core, &one);
    check(sched_setaffinity(0, sizeof one, &one), "sched_setaffinity");
  }
  make_folders(t);
  lock_down(t);
  supervise_plan(t.plan);
}

// One request: its bytes in `request`, its descriptors in fds; the length,
// 0 when grade closed the socket.
std::size_t receive(int socket, int* fds, int* count) {
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * SLOT_FD_CAPACITY)];
  for (;;) {
    struct iovec iov = {request, sizeof request};
    struct msghdr m = {};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t got = recvmsg(socket, &m, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(got == 0 ? 0 : EXIT_SYSTEM);
    *count = 0;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        int n = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        std::memcpy(fds + *count, CMSG_DATA(c), sizeof(int) * static_cast<std::size_t>(n));
        *count += n;
      }
    if (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
      for (int i = 0; i < *count; ++i) close(fds[i]);
      _exit(EXIT_SYSTEM);
    }
    return static_cast<std::size_t>(got);
  }
}

// The tests whose first processes have not yet been answered for, in the
// order grade sent them: grade may send the next test as soon as one has
// reported, while the kernel still tears down its namespaces, so two can be
// on their way at once. Answers go out in that order.
constexpr int TESTS_CAPACITY = 4;

struct Test {
  pid_t pid;
  int said;     // what its first process wrote to its standard error
  int status;
  bool ended;
};

struct Tests {
  Test at[TESTS_CAPACITY];
  int count = 0;
};

void answer(int socket, int status, int said) {
  char text[SAID_CAPACITY];
  ssize_t got = read(said, text, sizeof text - 1);
  text[got > 0 ? got : 0] = 0;
  close(said);
  char packet[SLOT_ANSWER_CAPACITY];
  std::size_t length = slot_answer_format(status, text, packet, sizeof packet);
  if (send(socket, packet, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) _exit(0);
}

// Reaps what ended and answers for the oldest tests that did.
void reap_and_answer(int socket, Tests& tests) {
  int status;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
    for (int i = 0; i < tests.count; ++i)
      if (tests.at[i].pid == pid) {
        tests.at[i].status = status;
        tests.at[i].ended = true;
      }
  int done = 0;
  while (done < tests.count && tests.at[done].ended) {
    answer(socket, tests.at[done].status, tests.at[done].said);
    ++done;
  }
  for (int i = done; i < tests.count; ++i) tests.at[i - done] = tests.at[i];
  tests.count -= done;
}

[[noreturn]] void end_tests(const Tests& tests) {
  for (int i = 0; i < tests.count; ++i)
    if (!tests.at[i].ended) kill(tests.at[i].pid, SIGKILL);
  _exit(0);
}

// Starts the test of one request as the next of `tests`.
void start(int socket, int signals, const sigset_t& children, Tests& tests) {
  int fds[SLOT_FD_CAPACITY];
  int count = 0;
  std::size_t length = receive(socket, fds, &count);
  if (length == 0) end_tests(tests);
  if (tests.count == TESTS_CAPACITY) give_up("too many tests at once", EBUSY);
  int said[2];
  check(pipe2(said, O_CLOEXEC | O_NONBLOCK), "pipe");
  // The raw call: fork's wrapper takes no namespaces, and this process
  // has one thread.
  pid_t test = static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWNS | SIGCHLD,
                                          nullptr, nullptr, nullptr, nullptr));
  if (test == 0) {
    close(said[0]);
    close(socket);
    close(signals);
    sigprocmask(SIG_UNBLOCK, &children, nullptr);
    start_test(length, fds, count, said[1]);
  }
  int e = errno;
  for (int i = 0; i < count; ++i) close(fds[i]);
  close(said[1]);
  if (test < 0) std::fprintf(stderr, "grade: fatal: box slot: clone: %s\n", std::strerror(e));
  tests.at[tests.count++] = {test, said[0], EXIT_SYSTEM << 8, test < 0};
}

}  // namespace

void supervise_slot(int socket) {
  // Not dumpable: no program, the same user, may trace it or open its
  // descriptors.
  prctl(PR_SET_DUMPABLE, 0);
  sigset_t children;
  sigemptyset(&children);
  sigaddset(&children, SIGCHLD);
  sigprocmask(SIG_BLOCK, &children, nullptr);
  int signals = signalfd(-1, &children, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) give_up("signalfd", errno);
  // Once for all the tests, whose mount namespaces are copies of this one.
  check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "/");
  drop_bounding_set();
  Tests tests;
  for (;;) {
    struct pollfd fds[2] = {{signals, POLLIN, 0}, {socket, POLLIN | POLLRDHUP, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) give_up("poll", errno);
    struct signalfd_siginfo info;
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    reap_and_answer(socket, tests);
    // A request is read before a hang-up is heeded: grade closes its end
    // only once it has no test left to send.
    if (fds[1].revents & POLLIN) start(socket, signals, children, tests);
    else if (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) end_tests(tests);
    // A test that failed to start has ended already.
    reap_and_answer(socket, tests);
  }
}
