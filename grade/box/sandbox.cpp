// Starting a box, the one place where grade makes processes for a run.
//
// The road of one box:
//   grade ── fork ── child: drop groups, gid and uid (when root), pin to the
//                    slot's core, exec bwrap
//   bwrap: new user, pid, net, ipc, uts and cgroup namespaces; a read-only
//          view of /usr and the libraries; a size-capped tmpfs at /box and
//          at /tmp; a read-only root; no test folder, no other submission,
//          no network; no user namespace of the program's own; a seccomp
//          filter that keeps the supervisor's limits
//   grade --box-supervisor as the box's pid 1 (supervisor.cpp): copies in,
//          runs, stops, reaps, copies out, reports on a pipe
// Without the sandbox the child execs the supervisor directly in a fresh
// folder, with the same limits.
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "box/box.h"
#include "fail.h"

namespace fs = std::filesystem;

static volatile sig_atomic_t stop_requested = 0;
constexpr int STOP_POLL_MS = 50;

void request_box_stop() { stop_requested = 1; }
bool box_stop_requested() { return stop_requested != 0; }

// Room in the box beyond the largest file: the input, the program and what a
// program writes beside its output.
constexpr std::int64_t BOX_SLACK_BYTES = std::int64_t{16} << 20;
// How long past its own wall bound a box may take before grade gives up on it.
constexpr int BOX_SPARE_MS = 15000;

// The program runs as the same user as its supervisor, and the kernel lets a
// process change the resource limits and the scheduling of any process of
// its own user: a lowered limit would kill the supervisor and end the whole
// grading, a supervisor at the lowest priority would stop nothing in time.
// This filter, loaded by bwrap for the box, refuses those calls on any
// process but the caller's own (pid 0). x32 system calls are refused
// outright.
#if defined(__x86_64__)
constexpr std::uint32_t X32_SYSCALL_BIT = 0x40000000;

struct Guard {
  std::uint32_t nr;
  int zero_args;  // arguments 0 .. zero_args-1 must be 0
};

// prlimit64, setpriority (which = PRIO_PROCESS, who = 0), sched_setparam,
// sched_setscheduler, sched_setaffinity, sched_setattr.
static const Guard GUARDS_X86_64[] = {{302, 1}, {141, 2}, {142, 1}, {144, 1}, {203, 1}, {314, 1}};
static const Guard GUARDS_I386[] = {{340, 1}, {97, 2}, {154, 1}, {156, 1}, {241, 1}, {351, 1}};

static void append_guards(std::vector<sock_filter>& f, const Guard* guards, std::size_t count) {
  for (std::size_t g = 0; g < count; ++g) {
    int n = guards[g].zero_args;
    // JEQ nr, then per argument a load and a test, then allow, then refuse.
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, guards[g].nr, 0,
                         static_cast<std::uint8_t>(2 * n + 2)));
    for (int a = 0; a < n; ++a) {
      f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                           static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * a)));
      f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0,
                           static_cast<std::uint8_t>(2 * (n - a) - 1)));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
}

static std::vector<sock_filter> box_filter() {
  std::vector<sock_filter> native, compat;
  native.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  native.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, X32_SYSCALL_BIT, 0, 1));
  native.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
  append_guards(native, GUARDS_X86_64, std::size(GUARDS_X86_64));
  native.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  compat.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  append_guards(compat, GUARDS_I386, std::size(GUARDS_I386));
  compat.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

  std::vector<sock_filter> f;
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0,
                       static_cast<std::uint8_t>(native.size())));
  f.insert(f.end(), native.begin(), native.end());
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0,
                       static_cast<std::uint8_t>(compat.size())));
  f.insert(f.end(), compat.begin(), compat.end());
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return f;
}

// A descriptor holding the filter, at its start, for bwrap's --seccomp; -1
// when it cannot be made. The caller closes it.
static int box_filter_fd() {
  static const std::vector<sock_filter> filter = box_filter();
  std::size_t bytes = filter.size() * sizeof(sock_filter);
  int fd = memfd_create("box-filter", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (write(fd, filter.data(), bytes) != static_cast<ssize_t>(bytes)) {
    close(fd);
    return -1;
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}
#else
static int box_filter_fd() { return -1; }
#endif

// The uid and gid of the named user, from /etc/passwd; a number is taken as
// both. False when there is no such user.
static bool find_user(const std::string& name, uid_t* uid, gid_t* gid) {
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
    *uid = static_cast<uid_t>(std::stoul(name));
    *gid = static_cast<gid_t>(*uid);
    return true;
  }
  std::istringstream passwd(read_whole("/etc/passwd"));
  std::string line;
  while (std::getline(passwd, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    std::string item;
    while (std::getline(fields, item, ':')) f.push_back(item);
    if (f.size() >= 4 && f[0] == name) {
      *uid = static_cast<uid_t>(std::stoul(f[2]));
      *gid = static_cast<gid_t>(std::stoul(f[3]));
      return true;
    }
  }
  return false;
}

// Of /etc only what the runtimes read: the loader's cache, the links of
// /etc/alternatives (awk, java, ...), and the configuration folders of the
// JDK and of Python that their files in /usr link into. Read-only.
static void add_etc_view(std::vector<std::string>& view) {
  for (const char* pattern : {"/etc/ld.so.cache", "/etc/alternatives", "/etc/java-*",
                              "/etc/python3*"}) {
    glob_t found;
    if (glob(pattern, 0, nullptr, &found) == 0)
      for (std::size_t i = 0; i < found.gl_pathc; ++i)
        view.insert(view.end(), {"--ro-bind-try", found.gl_pathv[i], found.gl_pathv[i]});
    globfree(&found);
  }
}

void setup_sandbox(const Options& options, SandboxSetup& s) {
  s.sandbox = !options.no_sandbox;
  s.bwrap = options.bwrap;
  s.slot_uid_base = options.slot_uid_base;
  if (geteuid() == 0) {
    s.drop_user = true;
    if (!find_user(options.user, &s.uid, &s.gid))
      fatal(EXIT_USAGE, "--user " + options.user + ": no such user");
    if (s.uid == 0) fatal(EXIT_USAGE, "--user " + options.user + ": the boxes must not run as root");
  }
  if (options.jobs > 1) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(s.cores.size()) < options.jobs; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) s.cores.push_back(cpu);
  }
  s.self_fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (s.self_fd < 0) fatal_errno("unable to open grade's own program", errno);

  // The read-only view: /usr, and the top-level folders that lead into it
  // (links on a merged /usr, folders on an older layout).
  s.view = {"--ro-bind", "/usr", "/usr"};
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    struct stat st;
    if (lstat(top, &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      std::error_code e;
      s.view.insert(s.view.end(), {"--symlink", fs::read_symlink(top, e).string(), top});
    } else if (S_ISDIR(st.st_mode)) {
      s.view.insert(s.view.end(), {"--ro-bind", top, top});
    }
  }
  add_etc_view(s.view);

  // A test folder or output folder kept under /usr would be in the view:
  // an empty tmpfs over it hides it again.
  for (const std::string& folder : {options.tests, options.out}) {
    std::error_code e;
    std::string real = fs::weakly_canonical(folder, e).string();
    for (const char* top : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/"})
      if (real.rfind(top, 0) == 0) {
        s.view.insert(s.view.end(), {"--size", "4096", "--tmpfs", real});
        break;
      }
  }
}

static std::vector<std::string> supervisor_arguments(const SandboxSetup& setup, const BoxSpec& spec,
                                                     int report_fd) {
  const Limits& l = spec.limits;
  std::vector<std::string> a = {"/proc/self/fd/" + std::to_string(setup.self_fd), SUPERVISOR_FLAG,
                                "cpu_ms=" + std::to_string(l.cpu_ms),
                                "wall_ms=" + std::to_string(l.wall_ms),
                                "memory=" + std::to_string(l.memory_bytes),
                                "fsize=" + std::to_string(l.file_size_bytes),
                                "nofile=" + std::to_string(l.open_files),
                                "nproc=" + std::to_string(l.processes),
                                "report=" + std::to_string(report_fd)};
  for (const BoxInput& in : spec.inputs)
    a.push_back("in=" + std::to_string(in.fd) + ":" + std::to_string(in.mode) + ":" + in.name);
  for (const BoxOutput& out : spec.outputs)
    a.push_back((out.any_case ? "outcase=" : "out=") + std::to_string(out.fd) + ":" +
                std::to_string(out.max_bytes) + ":" + out.name);
  if (!spec.log_name.empty()) a.push_back("log=" + spec.log_name);
  if (spec.stdout_fd >= 0) a.push_back("stdout=" + std::to_string(spec.stdout_fd));
  if (spec.stderr_fd >= 0) a.push_back("stderr=" + std::to_string(spec.stderr_fd));
  a.push_back("--");
  a.insert(a.end(), spec.command.begin(), spec.command.end());
  return a;
}

static std::vector<std::string> bwrap_arguments(const SandboxSetup& setup, const BoxSpec& spec,
                                                int report_fd, int filter_fd) {
  std::string box_size = std::to_string(spec.limits.file_size_bytes + BOX_SLACK_BYTES);
  std::vector<std::string> a = {setup.bwrap, "--unshare-all", "--unshare-user",
                                "--die-with-parent", "--new-session", "--as-pid-1",
                                "--hostname", "box",
                                // A user namespace of its own would give the program the
                                // right to mount, say a tmpfs with no size cap.
                                "--disable-userns"};
  if (filter_fd >= 0) a.insert(a.end(), {"--seccomp", std::to_string(filter_fd)});
  a.insert(a.end(), setup.view.begin(), setup.view.end());
  // The devices a program may want, not bwrap's whole --dev (a tmpfs, a pts
  // instance and more: a millisecond of every run).
  a.insert(a.end(), {"--proc", "/proc", "--dev-bind", "/dev/null", "/dev/null", "--dev-bind",
                     "/dev/zero", "/dev/zero", "--dev-bind", "/dev/urandom", "/dev/urandom",
                     "--dev-bind", "/dev/random", "/dev/random", "--symlink", "/proc/self/fd",
                     "/dev/fd", "--size", box_size, "--tmpfs", "/box",
                     "--size", box_size, "--tmpfs", "/tmp",
                     // The root is a tmpfs of bwrap's with no cap: nothing may be written there.
                     "--remount-ro", "/", "--chdir", "/box", "--"});
  std::vector<std::string> s = supervisor_arguments(setup, spec, report_fd);
  a.insert(a.end(), s.begin(), s.end());
  return a;
}

// The box user of a slot: the --user for the first, then one id each.
static void slot_user(const SandboxSetup& setup, int slot, uid_t* uid, gid_t* gid) {
  if (slot == 0) {
    *uid = setup.uid;
    *gid = setup.gid;
  } else {
    *uid = static_cast<uid_t>(setup.slot_uid_base + slot - 1);
    *gid = static_cast<gid_t>(*uid);
  }
}

static bool parse_report(const std::string& text, std::size_t outputs, BoxResult* r) {
  std::istringstream in(text);
  std::string key;
  long long value;
  int seen = 0;
  r->output_bytes.clear();
  while (in >> key >> value) {
    ++seen;
    if (key == "cpu_us") r->cpu_us = value;
    else if (key == "wall_us") r->wall_us = value;
    else if (key == "memory_kib") r->memory_kib = value;
    else if (key == "exited") r->exited = value != 0;
    else if (key == "exit_code") r->exit_code = static_cast<int>(value);
    else if (key == "signal") r->signal = static_cast<int>(value);
    else if (key == "stopped") r->stopped = static_cast<Stop>(value);
    else if (key == "exec_error") r->exec_error = static_cast<int>(value);
    else if (key == "output") r->output_bytes.push_back(value);
    else --seen;
  }
  return seen == 8 + static_cast<int>(outputs) && r->output_bytes.size() == outputs;
}

static std::string read_fd_text(int fd, std::size_t max) {
  std::string text;
  char chunk[4096];
  lseek(fd, 0, SEEK_SET);
  ssize_t got;
  while (text.size() < max && (got = read(fd, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  if (text.size() > max) text.resize(max);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool run_box(const SandboxSetup& setup, const BoxSpec& spec, BoxResult* result,
             std::string* error) {
  if (box_stop_requested()) {
    *error = "interrupted";
    return false;
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  int errors = memfd_create("box-stderr", MFD_CLOEXEC);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  uid_t uid;
  gid_t gid;
  slot_user(setup, spec.slot, &uid, &gid);

  std::string box_folder;
  std::vector<std::string> args;
  int filter = -1;
  if (setup.sandbox) {
    filter = box_filter_fd();
    args = bwrap_arguments(setup, spec, report[1], filter);
  } else {
    char pattern[] = "/tmp/grade-box-XXXXXX";
    if (!mkdtemp(pattern)) {
      *error = std::string("mkdtemp: ") + std::strerror(errno);
      return false;
    }
    box_folder = pattern;
    if (setup.drop_user && chown(pattern, uid, gid) != 0) {
      *error = std::string("chown box: ") + std::strerror(errno);
      return false;
    }
    args = supervisor_arguments(setup, spec, report[1]);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  static char env_path[] = "PATH=/usr/bin:/bin";
  // cppcheck-suppress variableScope ; made before fork: the child only execs
  char* env[] = {env_path, nullptr};
  std::vector<int> keep = {setup.self_fd, report[1]};
  for (const BoxInput& in : spec.inputs) keep.push_back(in.fd);
  for (const BoxOutput& out : spec.outputs) keep.push_back(out.fd);
  for (int fd : {spec.stdout_fd, spec.stderr_fd})
    if (fd >= 0) keep.push_back(fd);
  if (filter >= 0) keep.push_back(filter);
  const char* program = setup.sandbox ? setup.bwrap.c_str() : argv[0];
  const char* folder = setup.sandbox ? "/" : box_folder.c_str();
  int core = setup.cores.empty() ? -1 : setup.cores[static_cast<std::size_t>(spec.slot)];

  pid_t child = fork();
  if (child < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    // Between fork and exec: async-signal-safe calls only.
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(errors, 2);
    for (int fd : keep) fcntl(fd, F_SETFD, 0);
    if (core >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    if (setup.drop_user &&
        (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      static const char m[] = "unable to drop to the box user\n";
      (void)!write(2, m, sizeof m - 1);
      _exit(126);
    }
    // After the user change, which would clear it: the box ends with grade.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(folder) != 0) _exit(126);
    execve(program, argv.data(), env);
    static const char m[] = "unable to start the box\n";
    (void)!write(2, m, sizeof m - 1);
    _exit(126);
  }
  close(report[1]);
  close(null_fd);
  if (filter >= 0) close(filter);

  std::string text;
  struct pollfd pfd = {report[0], POLLIN, 0};
  std::int64_t patience_ms = spec.limits.wall_ms + BOX_SPARE_MS;
  bool gave_up = false, interrupted = false;
  for (std::int64_t waited_ms = 0;;) {
    // In short steps, so that a stop request is seen within one of them.
    int ready = poll(&pfd, 1, STOP_POLL_MS);
    if (box_stop_requested()) {
      interrupted = true;
      kill(child, SIGKILL);
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && (waited_ms += STOP_POLL_MS) < patience_ms) continue;
    if (ready == 0) {
      gave_up = true;
      kill(child, SIGKILL);
      break;
    }
    char chunk[1024];
    ssize_t got = read(report[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!box_folder.empty()) {
    std::error_code e;
    fs::remove_all(box_folder, e);
  }
  bool ok = !gave_up && !interrupted && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
            parse_report(text, spec.outputs.size(), result);
  if (!ok) {
    std::string said = read_fd_text(errors, 600);
    *error = interrupted ? "interrupted"
             : gave_up   ? "the box did not end in time"
                     : "the box failed" + (said.empty() ? std::string() : ": " + said);
  }
  close(errors);
  return ok;
}
