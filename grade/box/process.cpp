// The one helper that starts a program, gives it its descriptors, captures
// what it writes and waits for it: the box, the compiler's questions and the
// evaluator all start their processes here.
#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "box/box.h"

namespace {

// What the child needs, made before fork: it may not allocate after it.
struct Prepared {
  std::vector<char*> argv, env;
  const char* program;
  const char* folder;
  int in, out, err;
};

// Puts `fd` at `target`, open across exec; -1 leaves the target as it is.
int place(int fd, int target) {
  if (fd < 0) return 0;
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0 ? 0 : errno;
  return dup2(fd, target) < 0 ? errno : 0;
}

[[noreturn]] void child(const ProcessSpec& spec, const Prepared& p, bool in_cgroup) {
  int error = spec.own_group && setpgid(0, 0) != 0 ? errno : 0;
  if (!error) error = place(p.in, 0);
  if (!error) error = place(p.out, 1);
  if (!error) error = place(p.err, 2);
  for (int fd : spec.keep)
    if (!error && fcntl(fd, F_SETFD, 0) != 0) error = errno;
  if (!error && spec.before_exec) error = spec.before_exec(spec.context, in_cgroup);
  if (!error && p.folder && chdir(p.folder) != 0) error = errno;
  if (!error) {
    if (p.env.size() > 1) execve(p.program, p.argv.data(), p.env.data());
    else execv(p.program, p.argv.data());
    error = errno;
  }
  _exit(error == ENOENT || error == EACCES || error == ENOEXEC ? 127 : 126);
}

// A child started in the cgroup of `cgroup_fd`: the kernel places it there
// as it is made, without the global lock that moving a process takes.
pid_t clone_into(int cgroup_fd) {
  struct clone_args args;
  std::memset(&args, 0, sizeof args);
  args.flags = CLONE_INTO_CGROUP;
  args.exit_signal = SIGCHLD;
  args.cgroup = static_cast<std::uint64_t>(cgroup_fd);
  return static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
}

}  // namespace

int start_process(const ProcessSpec& spec, pid_t* pid) {
  if (spec.argv.empty()) return EINVAL;
  Prepared p;
  for (const std::string& a : spec.argv) p.argv.push_back(const_cast<char*>(a.c_str()));
  p.argv.push_back(nullptr);
  for (const std::string& e : spec.env) p.env.push_back(const_cast<char*>(e.c_str()));
  p.env.push_back(nullptr);
  p.program = spec.program.empty() ? spec.argv[0].c_str() : spec.program.c_str();
  p.folder = spec.folder.empty() ? nullptr : spec.folder.c_str();
  int null_fd = -1;
  if (spec.stdin_fd < 0 || spec.stdout_fd < 0) {
    null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return errno;
  }
  p.in = spec.stdin_fd >= 0 ? spec.stdin_fd : null_fd;
  p.out = spec.stdout_fd >= 0 ? spec.stdout_fd : null_fd;
  p.err = spec.stderr_fd;
  bool in_cgroup = spec.cgroup_fd >= 0;
  pid_t got = in_cgroup ? clone_into(spec.cgroup_fd) : -1;
  // A kernel before 5.7 knows neither clone3 nor the flag.
  if (got < 0 && (!in_cgroup || errno == ENOSYS || errno == E2BIG || errno == EINVAL)) {
    in_cgroup = false;
    got = fork();
  }
  if (got == 0) child(spec, p, in_cgroup);
  int error = got < 0 ? errno : 0;
  if (null_fd >= 0) close(null_fd);
  if (!error) *pid = got;
  return error;
}

int wait_process(pid_t pid, int* status) {
  while (waitpid(pid, status, 0) < 0)
    if (errno != EINTR) return errno;
  return 0;
}

int run_process(const ProcessSpec& spec, std::string* output, int* status) {
  ProcessSpec s = spec;
  int pipe_fds[2] = {-1, -1};
  if (spec.stdout_fd < 0) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
    s.stdout_fd = pipe_fds[1];
  }
  pid_t pid = -1;
  int error = start_process(s, &pid);
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (!error && pipe_fds[0] >= 0) error = read_all(pipe_fds[0], output);
  if (pipe_fds[0] >= 0) close(pipe_fds[0]);
  if (error) {
    // The child, if it started, is waited for all the same.
    if (pid > 0) wait_process(pid, status);
    return error;
  }
  return wait_process(pid, status);
}

int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
