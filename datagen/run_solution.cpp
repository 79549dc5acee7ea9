#include "run_solution.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace datagen {

namespace {

bool write_all(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool read_all(const std::filesystem::path& file, std::string* bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Exit status 0, or a reason.
bool run_in(const std::string& solver, const std::filesystem::path& directory, std::string* why) {
  pid_t child = fork();
  if (child < 0) {
    *why = std::string("cannot fork: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    execl(solver.c_str(), solver.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      *why = std::string("cannot wait: ") + std::strerror(errno);
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) *why = "cannot run " + solver;
  else if (WIFEXITED(status)) *why = solver + " ended with exit code " + std::to_string(WEXITSTATUS(status));
  else *why = solver + " ended by signal " + std::to_string(WTERMSIG(status));
  return false;
}

}  // namespace

bool run_solution(const std::string& solver, const std::string& input_name,
                  const std::string& output_name, const std::string& input, std::string* output,
                  std::string* why) {
  std::string pattern = (std::filesystem::temp_directory_path() / "datagen-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    *why = std::string("cannot make a scratch directory: ") + std::strerror(errno);
    return false;
  }
  const std::filesystem::path scratch = pattern;
  bool ok = write_all(scratch / input_name, input);
  if (!ok) *why = "cannot write " + (scratch / input_name).string();
  ok = ok && run_in(solver, scratch, why);
  if (ok && !read_all(scratch / output_name, output)) {
    *why = solver + " left no " + output_name;
    ok = false;
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return ok;
}

}  // namespace datagen
