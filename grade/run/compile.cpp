// Compiling: each submission whose language has a compile command is
// compiled in a box of its own, with the language's limits, up to --jobs
// boxes at once. The source keeps its own file name in the box, so the
// compiler's messages name the contestant's file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>

#include "fail.h"
#include "fdio.h"
#include "run/pool.h"
#include "run/run.h"

constexpr int LOG_LINES_SHOWN = 10;
constexpr std::int64_t LOG_BYTES = 64 << 10;

// A compiler killed by the file-size limit is reported by its driver with
// the signal's name ("internal compiler error: File size limit exceeded").
constexpr char FILE_SIZE_SIGNAL_WORDS[] = "File size limit exceeded";

// The log as kept, cut to its first LOG_BYTES like a run's streams: a
// compiler can flood it with messages.
static std::string kept_log(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size > LOG_BYTES && truncate(path.c_str(), LOG_BYTES) != 0)
    return read_whole(path).substr(0, LOG_BYTES);
  return read_whole(path);
}

// The first lines of a compiler's messages, each escaped. The commands name
// the source "./NAME" (so that a name starting with "-" is no option); the
// messages name it as the contestant did.
static std::string first_lines(const std::string& text, int lines, const std::string& source) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  const std::string dotted = "./" + source;
  for (int n = 0; n < lines && std::getline(in, line); ++n) {
    if (line.compare(0, dotted.size(), dotted) == 0) line.erase(0, 2);
    out += printable(line) + "\n";
  }
  return out;
}

// The limits of a compile: the language's time and memory, the rest as for
// any compiler.
static Limits language_limits(const Language& l) {
  Limits limits = compile_limits();
  limits.cpu_ms = l.compile_seconds * 1000;
  limits.wall_ms = 2 * limits.cpu_ms;
  limits.memory_bytes = l.compile_memory_mib << 20;
  return limits;
}

// A language whose program is its source: after a good compile (a check),
// the source itself is run.
static bool keeps_source(const Submission& s) {
  return s.language->program == "{source}";
}

// Whether the compile command asks for the class a Java source runs.
static bool wants_class(const Language& l) {
  for (const std::string& word : l.compile)
    if (word.find(CLASS_PLACEHOLDER) != std::string::npos) return true;
  return false;
}

static BoxSpec compile_spec(const Submission& s, const std::string& class_name, int source_fd,
                            int program_fd, int log_fd, int slot) {
  const Language& l = *s.language;
  BoxSpec spec;
  spec.limits = language_limits(l);
  spec.inputs = {{source_fd, s.source_name, 0644}};
  if (program_fd >= 0) spec.outputs = {{s.box_name, program_fd, spec.limits.file_size_bytes}};
  spec.stdout_fd = spec.stderr_fd = log_fd;
  Placeholders p{s.source_name, "", s.box_name, l.compile_memory_mib, class_name};
  for (const std::string& word : l.compile) spec.command.push_back(expand(word, p));
  spec.command[0] = box_tool(spec.command[0]);
  spec.slot = slot;
  return spec;
}

// One compile. If it returns false, *error says why (grade's failure, not
// the submission's); a failed compile is a result, in s.compile_log.
static bool compile_one(const SandboxSetup& setup, Submission& s, int slot, std::string* error) {
  // A source with no class to run is refused before any compiler starts.
  std::string class_name, why;
  if (wants_class(*s.language) && !java_class(read_whole(s.source), &class_name, &why)) {
    s.compile_log = s.source_name + ": " + why + "\n";
    return true;
  }
  bool keep = keeps_source(s);
  std::string program = s.folder + "/" + s.box_name;
  std::string log = s.folder + "/compile.log";
  int source_fd = open_source(s);
  int program_fd = keep ? -1 : open(program.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  BoxResult r;
  bool ran = false;
  if (source_fd < 0 || (!keep && program_fd < 0) || log_fd < 0)
    *error = "unable to prepare the compile of " + s.source + ": " + std::strerror(errno);
  else
    ran = run_box(setup, compile_spec(s, class_name, source_fd, program_fd, log_fd, slot), &r, error);
  for (int fd : {source_fd, program_fd, log_fd})
    if (fd >= 0) close(fd);
  if (!ran) {
    // An interrupt leaves the submission uncompiled and without a log: not
    // a compile error, just not done.
    if (!keep) unlink(program.c_str());
    return box_stop_requested();
  }
  if (r.interrupted) {
    if (!keep) unlink(program.c_str());
    return true;
  }

  std::string said = kept_log(log);
  bool made = keep || (!r.output_bytes.empty() && r.output_bytes[0] > 0);
  if (r.stopped == Stop::none && r.exited && r.exit_code == 0 && r.exec_error == 0 && made) {
    // The umask may have taken the execute bits of the program's creation.
    if (!keep && chmod(program.c_str(), 0755) != 0) {
      *error = "unable to make " + program + " executable: " + std::strerror(errno);
      return false;
    }
    s.program = keep ? s.source : program;
    // A good compile's warnings are shown too.
    s.compile_log = first_lines(said, LOG_LINES_SHOWN, s.source_name);
    return true;
  }
  if (!keep) unlink(program.c_str());
  std::int64_t file_size = language_limits(*s.language).file_size_bytes;
  bool file_size_hit = r.signal == SIGXFSZ || said.find(FILE_SIZE_SIGNAL_WORDS) != std::string::npos ||
                       (!keep && !r.output_bytes.empty() && r.output_bytes[0] >= file_size);
  if (r.exec_error != 0)
    s.compile_log = "the compiler could not start: " + std::string(std::strerror(r.exec_error)) + "\n";
  else if (r.stopped != Stop::none)
    s.compile_log = "the compiler was stopped after " +
                    std::to_string(s.language->compile_seconds) + " s\n";
  else if (file_size_hit)
    s.compile_log = "the compile's output reached the file-size limit (" +
                    std::to_string(file_size >> 20) + " MiB)\n";
  else
    s.compile_log = first_lines(said, LOG_LINES_SHOWN, s.source_name);
  if (s.compile_log.empty())
    s.compile_log = made ? "the compiler failed and said nothing\n"
                         : "the compiler left no " + s.box_name + "\n";
  return true;
}

void remove_program(const Options& o, const Submission& s) {
  // A language whose program is its source leaves nothing of its own.
  if (o.keep_programs || s.program.empty() || s.program == s.source) return;
  unlink(s.program.c_str());
}

bool compile_submissions(const Options& options, const SandboxSetup& setup, std::vector<Submission>& subs,
                         const std::vector<bool>& todo, RunError* failure) {
  std::vector<Submission*> work;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (!todo[i]) continue;
    if (!subs[i].refusal.empty()) subs[i].compile_log = subs[i].refusal + ": not graded\n";
    else if (!subs[i].language->compile.empty()) work.push_back(&subs[i]);
    else subs[i].program = subs[i].source;
  }
  failure->kind = RunError::Kind::system;
  failure->message = run_pool(options.jobs, work.size(), AfterFailure::go_on,
                              [] { return !box_stop_requested(); }, [&](int slot, std::size_t j) {
                                std::string error;
                                if (compile_one(setup, *work[j], slot, &error)) return std::string();
                                return "compile of " + work[j]->source + ": " + error;
                              });
  return failure->message.empty();
}
