// bench_alternate: times two or more commands in turn, one run of each per
// round, so that a change in the machine's load falls on all of them alike,
// and prints the median wall time of each.
//
//   bench_alternate ROUNDS WARMUP REMOVE -- NAME PROGRAM ARG... [-- NAME PROGRAM ARG...]...
//
// REMOVE is a comma-separated list of files deleted before every run (not
// timed), so each run starts as in a fresh directory; "-" for none. Every
// run has standard input and output on /dev/null and the current directory
// of bench_alternate. The output is one line per command: NAME and its
// median in microseconds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name;
  std::vector<char*> argv;  // ends with nullptr
  std::vector<double> microseconds;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_alternate: fatal: %s\n", what.c_str());
  std::exit(111);
}

double now_microseconds() {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<double>(at.tv_sec) * 1e6 + static_cast<double>(at.tv_nsec) / 1e3;
}

// One run: from just before the spawn to the end of the wait.
double run_once(const Command& command, const posix_spawn_file_actions_t& actions) {
  const double start = now_microseconds();
  pid_t child = 0;
  if (posix_spawn(&child, command.argv[0], &actions, nullptr, command.argv.data(), environ) != 0)
    fail("unable to run " + std::string(command.argv[0]));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  const double took = now_microseconds() - start;
  if (!WIFEXITED(status)) fail(command.name + " ended by a signal");
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || std::strcmp(argv[4], "--") != 0) {
    std::fprintf(stderr, "usage: bench_alternate ROUNDS WARMUP REMOVE -- NAME PROGRAM ARG... [-- ...]\n");
    return 100;
  }
  const int rounds = std::atoi(argv[1]);
  const int warmup = std::atoi(argv[2]);
  std::vector<std::string> remove;
  if (std::strcmp(argv[3], "-") != 0) {
    std::string list = argv[3];
    for (std::size_t start = 0, comma; start <= list.size(); start = comma + 1) {
      comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      if (comma > start) remove.push_back(list.substr(start, comma - start));
    }
  }
  std::vector<Command> commands;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      if (i + 2 >= argc) fail("a command needs a name and a program");
      commands.push_back(Command{argv[++i], {}, {}});
      continue;
    }
    commands.back().argv.push_back(argv[i]);
  }
  for (Command& command : commands) command.argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  for (int round = 0; round < warmup + rounds; ++round) {
    for (Command& command : commands) {
      for (const std::string& file : remove) unlink(file.c_str());
      const double took = run_once(command, actions);
      if (round >= warmup) command.microseconds.push_back(took);
    }
  }
  for (Command& command : commands) {
    std::vector<double>& times = command.microseconds;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("%s %.1f\n", command.name.c_str(), median);
  }
  return 0;
}
