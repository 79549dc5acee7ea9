/*
 * Supplies temporary directories, byte-exact file access and runs of child programs with their
 * standard output captured. A run forks, redirects the child's streams, reads the pipe to its end
 * and only then collects the exit status. Failed set-up in the parent throws, whereas the child
 * reports its own failures through exit codes, since it must not return into the test process.
 */
#include "testkit.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testkit {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kit-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string needs to be writable and afterwards
  // holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may leave a read-only directory behind; make it removable first.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& file, bool* exists) {
  std::ifstream in(file, std::ios::binary);
  // This tells whether the file could be opened, so an unreadable file counts as missing. It is
  // also what separates a missing file from an empty one, as both return "".
  if (exists) *exists = static_cast<bool>(in);
  if (!in) return {};
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool file_exists(const std::filesystem::path& file) {
  std::error_code ignored;
  return std::filesystem::exists(file, ignored);
}

std::string crlf_lines(std::string_view slash_separated) {
  std::string out;
  for (char c : slash_separated) {
    // A slash ends a line, so "1/7" leaves its last line open and "1/7/" closes it.
    if (c == '/') out += "\r\n";
    else out += c;
  }
  return out;
}

std::string stopwatch_record(std::int32_t time, std::int32_t status) {
  std::string bytes;
  for (std::int32_t field : {time, status}) {
    const auto bits = static_cast<std::uint32_t>(field);
    // Low byte first, whatever the host's byte order: time 5 becomes 05 00 00 00, and the record
    // is 8 bytes long. The unsigned copy keeps the shifts well defined for negative values.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
  }
  return bytes;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory,
                      const std::function<void()>& in_child) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  // The pointers borrow from the caller's strings, which stay alive until execv; the casts only
  // satisfy its signature.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, STDIN_FILENO);
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or print twice.
    if (chdir(directory.c_str()) != 0) _exit(126);
    // The hook runs in the child just before execv, so process settings that survive it, such as
    // an alarm, apply to the program.
    if (in_child) in_child();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held this write end, the read loop would never see the end of the output.
  close(pipe_ends[1]);
  RunResult result{0, {}};
  char chunk[4096];
  ssize_t got;
  // Draining the pipe before waitpid avoids a deadlock with a child blocked on a full pipe.
  while ((got = read(pipe_ends[0], chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal maps to 128 plus its number: SIGALRM, 14, gives 142.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

SolutionRun run_solution(const std::string& program, const std::string& input_name,
                         const std::optional<std::string>& input, const std::string& output_name) {
  ScratchDir dir;
  // No value leaves the input file absent, which differs from an empty string, which creates an
  // empty file.
  if (input) write_file(dir / input_name, *input);
  RunResult run = run_program(program, {}, dir.path());
  SolutionRun result{run.exit_code, run.output, false, {}};
  // The output is copied out here because the directory vanishes on return.
  result.output = read_file(dir / output_name, &result.output_exists);
  return result;
}

}  // namespace testkit
