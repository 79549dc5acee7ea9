// How a box's inputs reach it in the sandbox: bound read-only, never copied
// into the box, so that neither its memory nor its room for files holds
// them. bubblewrap binds by path, as the box's user, who may reach neither
// the grader's folders nor a memfd: each input is placed in the staging
// folder of this grading first, outside every box, with the mode it needs
// and its holes kept. A file (a submission's program) is placed once and
// bound for each of its tests; the bytes of one run (a memfd) are placed
// for that run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "box/sandbox.h"

namespace {

constexpr std::size_t STAGE_CHUNK = 65536;

// A file as it was placed: the same inode, size, change time and mode.
using PlacedKey = std::tuple<dev_t, ino_t, off_t, long long, int>;
std::mutex placing;
std::map<PlacedKey, std::string> placed_files;

// Copies the data of `from` to `to`, leaving its holes holes: a sparse file
// takes no more room staged than it does where it is. 0 or the errno.
int copy_data(int from, int to) {
  struct stat st;
  if (fstat(from, &st) != 0) return errno;
  static thread_local char chunk[STAGE_CHUNK];
  for (off_t at = 0; at < st.st_size;) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0) break;  // ENXIO: nothing but a hole is left
    off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0) return errno;
    for (off_t o = data; o < hole;) {
      std::size_t want = static_cast<std::size_t>(hole - o < off_t{STAGE_CHUNK} ? hole - o : STAGE_CHUNK);
      ssize_t got = pread(from, chunk, want, o);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) break;
      for (ssize_t put = 0; put < got;) {
        ssize_t n = pwrite(to, chunk + put, static_cast<std::size_t>(got - put), o + put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        put += n;
      }
      o += got;
    }
    at = hole;
  }
  return ftruncate(to, st.st_size) == 0 ? 0 : errno;
}

// Places a copy of fd with `mode` in the staging folder; its path, or ""
// with *error.
std::string stage_copy(const std::string& stage, int fd, int mode, std::string* error) {
  std::string path = stage + "/XXXXXX";
  // Close-on-exec: a box started by another thread meanwhile must not hold
  // it open for writing, or running it would fail as a busy text file.
  int to = mkostemp(path.data(), O_CLOEXEC);
  if (to < 0) {
    *error = "unable to stage an input in " + stage + ": " + std::strerror(errno);
    return {};
  }
  int e = fchmod(to, static_cast<mode_t>(mode & 0555) | 0444) == 0 ? copy_data(fd, to) : errno;
  if (close(to) != 0 && !e) e = errno;
  if (e) {
    unlink(path.c_str());
    *error = "unable to stage an input: " + std::string(std::strerror(e));
    return {};
  }
  return path;
}

}  // namespace

int place_inputs(const SandboxSetup& setup, const BoxSpec& spec, PlacedInputs* placed,
                 std::string* error) {
  for (const BoxInput& in : spec.inputs) {
    if (in.copied) continue;
    struct stat st;
    if (fstat(in.fd, &st) != 0) {
      *error = "unable to read an input's status: " + std::string(std::strerror(errno));
      return errno;
    }
    std::string path;
    if (S_ISREG(st.st_mode) && st.st_nlink > 0) {
      PlacedKey key{st.st_dev, st.st_ino, st.st_size,
                    st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, in.mode};
      std::lock_guard<std::mutex> hold(placing);
      auto found = placed_files.find(key);
      if (found != placed_files.end()) {
        path = found->second;
      } else {
        path = stage_copy(setup.stage, in.fd, in.mode, error);
        if (!path.empty()) placed_files.emplace(key, path);
      }
    } else {
      path = stage_copy(setup.stage, in.fd, in.mode, error);
      if (!path.empty()) placed->staged.push_back(path);
    }
    if (path.empty()) return EIO;
    placed->files.push_back({path, in.name});
  }
  return 0;
}

void unstage_inputs(PlacedInputs* placed) {
  for (const std::string& path : placed->staged) unlink(path.c_str());
  placed->staged.clear();
}

void forget_placed_inputs() {
  std::lock_guard<std::mutex> hold(placing);
  placed_files.clear();
}
