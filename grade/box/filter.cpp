// The box's seccomp filter, built with libseccomp for x86-64 and its i386
// compatibility calls; an x32 call or another architecture is refused.
//
// The program runs as the same user as its supervisor, and the kernel lets a
// process change the limits, the scheduling and the I/O priority of any
// process of its own user: a lowered limit would kill the supervisor and end
// the grading, a supervisor at the lowest priority would stop nothing in
// time. Those calls are refused on any process but the caller's own (pid 0).
// The keyrings are the user's, shared with every box and with whoever
// started grade: the key calls are refused. sync and syncfs would wait on
// every disk of the machine: they succeed without doing anything.
// A user namespace of its own would give the program every capability in
// the namespaces it then makes (a tmpfs of any size, a view of its own): a
// clone or unshare that asks for one is refused, and clone3, whose flags
// the filter cannot read, fails as on an older kernel, where the C library
// falls back to clone.
// The box has no network beyond its loopback and no task needs one, and
// the kernel charges the buffers of TCP and UDP sockets to no group:
// socket() for IPv4 and IPv6 fails as on a kernel without them.
#include <sched.h>
#include <seccomp.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <mutex>

#include "box/box.h"
#include "box/filter.h"

namespace {

// ioprio_set's `which` for one process (IOPRIO_WHO_PROCESS), written here:
// <linux/ioprio.h> of Debian 12's newer kernel headers (linux-libc-dev
// 6.1.195) holds an inline function with a parameter named `class`, which
// no C++ compiler takes.
constexpr scmp_datum_t IOPRIO_WHO_PROCESS_KIND = 1;

// A call refused when argument `arg` is not `value`.
struct Guard {
  int call;
  unsigned arg;
  scmp_datum_t value;
};

const Guard GUARDS[] = {
    {SCMP_SYS(prlimit64), 0, 0},
    {SCMP_SYS(setpriority), 0, PRIO_PROCESS},
    {SCMP_SYS(setpriority), 1, 0},
    {SCMP_SYS(sched_setparam), 0, 0},
    {SCMP_SYS(sched_setscheduler), 0, 0},
    {SCMP_SYS(ioprio_set), 0, IOPRIO_WHO_PROCESS_KIND},
    {SCMP_SYS(ioprio_set), 1, 0},
};

// Where a cpuset holds the box: the program's own affinity and attributes.
const Guard PINNED_GUARDS[] = {
    {SCMP_SYS(sched_setaffinity), 0, 0},
    {SCMP_SYS(sched_setattr), 0, 0},
};

const int REFUSED[] = {SCMP_SYS(add_key), SCMP_SYS(keyctl), SCMP_SYS(request_key)};
const int REFUSED_UNPINNED[] = {SCMP_SYS(sched_setaffinity), SCMP_SYS(sched_setattr)};
const int DONE_AT_ONCE[] = {SCMP_SYS(sync), SCMP_SYS(syncfs)};
const int NO_NETWORK[] = {AF_INET, AF_INET6};

int add_rules(scmp_filter_ctx ctx, bool pinned) {
  int r = 0;
  for (const Guard& g : GUARDS)
    if (!r) r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), g.call, 1,
                                 SCMP_CMP(g.arg, SCMP_CMP_NE, g.value));
  if (pinned) {
    for (const Guard& g : PINNED_GUARDS)
      if (!r) r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), g.call, 1,
                                   SCMP_CMP(g.arg, SCMP_CMP_NE, g.value));
  } else {
    for (int call : REFUSED_UNPINNED)
      if (!r) r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 0);
  }
  for (int call : REFUSED)
    if (!r) r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 0);
  for (int call : DONE_AT_ONCE)
    if (!r) r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(0), call, 0);
  for (int call : {SCMP_SYS(clone), SCMP_SYS(unshare)})
    if (!r) r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 1,
                                 SCMP_CMP(0, SCMP_CMP_MASKED_EQ, scmp_datum_t{CLONE_NEWUSER},
                                          scmp_datum_t{CLONE_NEWUSER}));
  if (!r) r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  // i386's socketcall multiplexes its arguments behind a pointer the filter
  // cannot read: refused whole; its C library falls back to nothing else.
  for (int family : NO_NETWORK)
    if (!r) r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1,
                                 SCMP_CMP(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(family)));
  return r;
}

// The filter's BPF program as libseccomp exports it; "" with *error.
std::string make_filter(bool pinned, std::string* error) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (!ctx) {
    *error = "cannot make the seccomp filter";
    return {};
  }
  int r = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(ENOSYS));
  // bwrap sets no_new_privs itself; the filter is loaded there, not here.
  if (!r) r = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_NNP, 0);
  if (!r && seccomp_arch_exist(ctx, SCMP_ARCH_X86) == -EEXIST)
    r = seccomp_arch_add(ctx, SCMP_ARCH_X86);
  if (!r) r = add_rules(ctx, pinned);
  int fd = -1;
  if (!r) {
    fd = memfd_create("box-filter", MFD_CLOEXEC);
    if (fd < 0) r = -errno;
  }
  if (!r) r = seccomp_export_bpf(ctx, fd);
  if (!r && lseek(fd, 0, SEEK_SET) != 0) r = -errno;
  std::string program;
  if (!r) r = -read_all(fd, &program);
  if (fd >= 0) close(fd);
  seccomp_release(ctx);
  if (!r && program.empty()) r = -ENODATA;
  if (r) {
    *error = std::string("cannot make the seccomp filter: ") + std::strerror(-r);
    program.clear();
  }
  return program;
}

}  // namespace

int box_filter_fd(bool pinned, std::string* error) {
  // Made once per kind: libseccomp takes longer than the rest of a box's start.
  static std::mutex making;
  static std::string programs[2];
  std::string program;
  {
    std::lock_guard<std::mutex> hold(making);
    std::string& made = programs[pinned ? 1 : 0];
    if (made.empty()) made = make_filter(pinned, error);
    program = made;
  }
  if (program.empty()) return -1;
  int fd = memfd_create("box-filter", MFD_CLOEXEC);
  int e = fd < 0 ? errno : write_all(fd, program.data(), program.size());
  if (!e && lseek(fd, 0, SEEK_SET) != 0) e = errno;
  if (e) {
    *error = std::string("cannot hand over the seccomp filter: ") + std::strerror(e);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}
