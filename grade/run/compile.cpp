// Submissions: their names and folders, and the compile of a .c or .cpp
// source, which runs in a box like the program it makes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <strings.h>

#include "fail.h"
#include "run/run.h"

namespace fs = std::filesystem;

constexpr int LOG_LINES_SHOWN = 10;
constexpr std::int64_t LOG_BYTES = 64 << 10;

static bool ends_with(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::vector<Submission> name_submissions(const Options& options) {
  std::vector<Submission> all;
  // The output folder's own files are no submission's name.
  std::set<std::string> taken = {"results.csv", "results.json"};
  for (const std::string& source : options.submissions) {
    std::string base = fs::path(source).filename().string();
    if (ends_with(base, ".cpp")) base.resize(base.size() - 4);
    else if (ends_with(base, ".c")) base.resize(base.size() - 2);
    for (char& c : base)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') c = '_';
    if (base.empty() || base[0] == '.') base = "submission" + base;
    std::string name = base;
    for (int n = 2; taken.count(name); ++n) name = base + "-" + std::to_string(n);
    taken.insert(name);
    Submission s;
    s.source = source;
    s.name = name;
    s.folder = options.out + "/" + name;
    bool clash = strcasecmp(name.c_str(), options.task->input_name) == 0 ||
                 strcasecmp(name.c_str(), options.task->output_name) == 0;
    s.box_name = clash ? "prog-" + name : name;
    if (!ends_with(source, ".c") && !ends_with(source, ".cpp")) s.program = source;
    all.push_back(s);
  }
  return all;
}

// What `compiler -print-file-name=<lib>` says: the library's path when the
// compiler has it, else the bare name.
static std::string library_path(const std::string& compiler, const char* lib) {
  ProcessSpec p;
  p.argv = {compiler, std::string("-print-file-name=") + lib};
  std::string said;
  int status;
  if (run_process(p, &said, &status) != 0) return {};
  return said;
}

// Whether `compiler` can link statically: it knows where its static C (and
// C++) library is.
static bool links_statically(const std::string& compiler, bool cpp) {
  for (const char* lib : {"libc.a", cpp ? "libstdc++.a" : nullptr})
    if (lib && library_path(compiler, lib).rfind('/', 0) != 0) return false;
  return true;
}

static std::string first_lines(const std::string& text, int lines) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  for (int n = 0; n < lines && std::getline(in, line); ++n) out += line + "\n";
  return out;
}

void compile_submission(const Options& options, const SandboxSetup& setup, Submission& s) {
  bool cpp = ends_with(s.source, ".cpp");
  const std::string& compiler = cpp ? options.compile_cpp : options.compile_c;
  static int static_c = -1, static_cpp = -1;
  int& known = cpp ? static_cpp : static_c;
  if (known < 0) known = links_statically(compiler, cpp) ? 1 : 0;

  std::string program = s.folder + "/" + s.name;
  std::string log = s.folder + "/compile.log";
  int source_fd = open(s.source.c_str(), O_RDONLY | O_CLOEXEC);
  int program_fd = open(program.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (source_fd < 0 || program_fd < 0 || log_fd < 0)
    fatal_errno("unable to prepare the compile of " + s.source, errno);

  const char* source_name = cpp ? "main.cpp" : "main.c";
  BoxSpec spec;
  spec.limits = compile_limits();
  spec.inputs = {{source_fd, source_name, 0644}};
  spec.outputs = {{"prog", program_fd, spec.limits.file_size_bytes},
                  {"compile.log", log_fd, LOG_BYTES}};
  spec.log_name = "compile.log";
  spec.command = {compiler, "-O2", "-pipe"};
  if (known) spec.command.push_back("-static");
  spec.command.insert(spec.command.end(), {"-o", "prog", source_name});
  if (!cpp) spec.command.push_back("-lm");

  BoxResult r;
  std::string error;
  if (!run_box(setup, spec, &r, &error)) fatal(EXIT_SYSTEM, "compile of " + s.source + ": " + error);
  close(source_fd);
  close(program_fd);
  close(log_fd);

  if (r.stopped == Stop::none && r.exited && r.exit_code == 0 && r.output_bytes[0] > 0) {
    chmod(program.c_str(), 0755);
    s.program = program;
    return;
  }
  unlink(program.c_str());
  if (r.stopped != Stop::none)
    s.compile_log = "the compiler was stopped after " + std::to_string(spec.limits.cpu_ms / 1000) +
                    " s\n";
  else
    s.compile_log = printable(first_lines(read_whole(log), LOG_LINES_SHOWN));
  if (s.compile_log.empty()) s.compile_log = "the compiler failed and said nothing\n";
}
