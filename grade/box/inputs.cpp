// How a box's inputs reach it in the sandbox: bound read-only, never copied
// into the box, so that neither its memory nor its room for files holds
// them. bubblewrap binds by path, as the box's user, who may reach neither
// the grader's folders nor a memfd: each input is placed in the staging
// folder of this grading first, outside every box, with the mode it needs
// and its holes kept. What cannot change unseen (a submission's program, a
// test's input sealed in a memfd) is placed once and bound for each of its
// boxes; the bytes of one run (an unsealed memfd) are placed for that run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "box/sandbox.h"

namespace {

constexpr std::size_t STAGE_CHUNK = 65536;

// A file as it was placed: the same inode, size, change time and mode.
using PlacedKey = std::tuple<dev_t, ino_t, off_t, long long, int>;
// Its copy, made once by the first box that needs it while the boxes of
// other files copy theirs. A memfd's key is held with a descriptor of it,
// which keeps its inode alive: a freed memfd's number could come again. A
// file with a name needs none (its change time moves with a new inode in
// its place), and holding one for each would run out of descriptors.
struct Placed {
  std::once_flag once;
  std::string path;  // in the staging folder; "" when the copy failed
  std::string error;
  int held = -1;
  // The submissions whose boxes are yet to be given it (place_ahead, each
  // once): the last to be done with it removes it.
  int wanted = 0;
};
std::mutex placing;
std::map<PlacedKey, std::shared_ptr<Placed>> placed_files;

// Whether the bytes behind fd can change only with its change time: a
// file with a name can (the time then says so), a memfd sealed against
// every write cannot at all; an unsealed memfd can, unseen.
bool keyable(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_nlink > 0) return true;
  constexpr int FIXED = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
  int seals = fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & FIXED) == FIXED;
}

// Copies the data of `from` to `to`, leaving its holes holes: a sparse file
// takes no more room staged than it does where it is. 0 or the errno.
int copy_data(int from, int to) {
  struct stat st;
  if (fstat(from, &st) != 0) return errno;
  static thread_local char chunk[STAGE_CHUNK];
  bool kernel_copy = true;
  for (off_t at = 0; at < st.st_size;) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0) break;  // ENXIO: nothing but a hole is left
    off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0) return errno;
    // The kernel copies between the two files itself where it can (one
    // call for a 760 KB program, no pass through grade's memory).
    for (off_t o = data; kernel_copy && o < hole;) {
      off_t in = o, out = o;
      ssize_t n = copy_file_range(from, &in, to, &out, static_cast<std::size_t>(hole - o), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        kernel_copy = false;  // another file system, a memfd the kernel will not copy from: by hand
        break;
      }
      o += n;
      data = o;
    }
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

PlacedKey key_of(const BoxInput& in, const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec,
          in.mode};
}

// The staged copy of a file that cannot change unseen: made once, and a
// failed copy is tried again by the next box that needs it.
std::string place_kept(const std::string& stage, const BoxInput& in, const struct stat& st,
                       std::string* error) {
  PlacedKey key = key_of(in, st);
  std::shared_ptr<Placed> p;
  {
    std::lock_guard<std::mutex> hold(placing);
    std::shared_ptr<Placed>& found = placed_files[key];
    if (!found) found = std::make_shared<Placed>();
    p = found;
  }
  std::call_once(p->once, [&] {
    std::string path = stage_copy(stage, in.fd, in.mode, &p->error);
    bool hold = !path.empty() && st.st_nlink == 0;
    if (hold) p->held = fcntl(in.fd, F_DUPFD_CLOEXEC, 0);
    if (hold && p->held < 0) {
      p->error = "unable to keep a staged input: " + std::string(std::strerror(errno));
      unlink(path.c_str());
      path.clear();
    }
    p->path = path;
  });
  if (!p->path.empty()) return p->path;
  *error = p->error;
  std::lock_guard<std::mutex> hold(placing);
  auto found = placed_files.find(key);
  if (found != placed_files.end() && found->second == p) placed_files.erase(found);
  return {};
}

// Places one input, its path in *path; 0, or the errno with *error.
int place_input(const std::string& stage, const BoxInput& in, PlacedInputs* placed,
                std::string* path, std::string* error) {
  struct stat st;
  if (fstat(in.fd, &st) != 0) {
    *error = "unable to read an input's status: " + std::string(std::strerror(errno));
    return errno;
  }
  if (!in.single && keyable(in.fd, st)) {
    *path = place_kept(stage, in, st, error);
  } else {
    *path = stage_copy(stage, in.fd, in.mode, error);
    if (!path->empty()) placed->staged.push_back(*path);
  }
  return path->empty() ? EIO : 0;
}

}  // namespace

int place_inputs(const SandboxSetup& setup, const BoxSpec& spec, PlacedInputs* placed,
                 std::string* error) {
  for (const BoxInput& in : spec.inputs) {
    if (in.copied) continue;
    std::string path;
    int e = place_input(setup.stage, in, placed, &path, error);
    if (e) return e;
    placed->files.push_back({path, in.name});
  }
  return 0;
}

int place_ahead(const SandboxSetup& setup, const BoxInput& in, std::string* error) {
  struct stat st;
  if (!setup.sandbox || setup.stage.empty() || in.copied || in.single) return 0;
  if (fstat(in.fd, &st) != 0) {
    *error = "unable to read an input's status: " + std::string(std::strerror(errno));
    return errno;
  }
  if (!keyable(in.fd, st)) return 0;
  if (place_kept(setup.stage, in, st, error).empty()) return EIO;
  std::lock_guard<std::mutex> hold(placing);
  auto found = placed_files.find(key_of(in, st));
  if (found != placed_files.end()) ++found->second->wanted;
  return 0;
}

void unplace(const SandboxSetup& setup, const BoxInput& in) {
  struct stat st;
  if (!setup.sandbox || in.copied || in.single || fstat(in.fd, &st) != 0) return;
  std::shared_ptr<Placed> p;
  {
    std::lock_guard<std::mutex> hold(placing);
    auto found = placed_files.find(key_of(in, st));
    if (found == placed_files.end() || found->second->wanted == 0 || --found->second->wanted > 0)
      return;
    p = found->second;
    placed_files.erase(found);
  }
  if (!p->path.empty()) unlink(p->path.c_str());
  if (p->held >= 0) close(p->held);
}

void unstage_inputs(PlacedInputs* placed) {
  for (const std::string& path : placed->staged) unlink(path.c_str());
  placed->staged.clear();
}

void forget_placed_inputs() {
  std::lock_guard<std::mutex> hold(placing);
  for (auto& [key, placed] : placed_files)
    if (placed->held >= 0) close(placed->held);
  placed_files.clear();
}
