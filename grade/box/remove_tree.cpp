// Removing a box folder without the sandbox: a program may have left a
// chain of folders deeper than any path or recursion can hold. The walk
// holds one descriptor and the names of the way down, goes up by "..", and
// never follows a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "box/sandbox.h"

// Unlinks every entry of `fd` but folders; the first folder's name in *sub.
static int clear_files(int fd, std::string* sub) {
  int dup_fd = dup(fd);
  if (dup_fd < 0) return errno;
  DIR* d = fdopendir(dup_fd);
  if (!d) {
    close(dup_fd);
    return errno;
  }
  int first = 0;
  sub->clear();
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (unlinkat(fd, e->d_name, 0) == 0) continue;
    if (errno == EISDIR || errno == EPERM) {
      if (sub->empty()) *sub = e->d_name;
    } else if (!first) {
      first = errno;
    }
  }
  closedir(d);
  return first;
}

int remove_tree(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  std::vector<std::string> way;  // names from path down to fd
  int first = 0;
  for (;;) {
    std::string sub;
    int e = clear_files(fd, &sub);
    if (e && !first) first = e;
    if (!sub.empty()) {
      int down = openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // A folder the program made unreadable is its own user's: opened again.
      if (down < 0 && errno == EACCES && fchmodat(fd, sub.c_str(), 0700, 0) == 0)
        down = openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (down >= 0) {
        close(fd);
        fd = down;
        way.push_back(sub);
        continue;
      }
      if (!first) first = errno;
    }
    if (way.empty()) break;
    int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (up < 0) return errno;
    fd = up;
    if (unlinkat(fd, way.back().c_str(), AT_REMOVEDIR) != 0) {
      // A folder that cannot go would be found again: stop here.
      if (!first) first = errno;
      break;
    }
    way.pop_back();
  }
  close(fd);
  if (rmdir(path.c_str()) != 0 && !first) first = errno;
  return first;
}
