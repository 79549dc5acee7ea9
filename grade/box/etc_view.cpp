// The part of /etc a box sees: the loader's cache, the links of
// /etc/alternatives (awk, java, ...), and the configuration folders of the
// JDK and of Python that their files in /usr link into. Read-only.
//
// A box of its own binds each of them. A slot's kept box copies the files
// and folders into its own root instead and binds only the links: every
// mount of a slot's view is copied into each test's mount namespace and
// torn down after it, under the kernel's one mount lock that all slots
// wait on, and bubblewrap reads the whole mount table again for each
// read-only bind it makes. Four binds fewer took 3 to 4% off a grading of
// 15 x 15 runs, at one slot and at 15 alike; copying the 500 KB costs a
// slot's box about 2 ms, once.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "box/sandbox.h"

namespace {

constexpr const char* ETC_PATTERNS[] = {"/etc/ld.so.cache", "/etc/alternatives", "/etc/java-*",
                                        "/etc/python3*"};
// Bound in a slot's box too: /etc/alternatives is hundreds of links, which
// bubblewrap would make one by one, 15 ms a box.
constexpr const char* ETC_BOUND = "/etc/alternatives";
// Beyond this depth of folders, or this many entries (a host that keeps
// much below these folders), the slots bind them as the other boxes do.
constexpr int ETC_DEPTH = 8;
constexpr std::size_t ETC_ENTRIES = 4096;

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Adds `path` and what lies below it; false where it cannot be copied
// whole (a file of another kind, a folder too deep, too many entries).
bool walk(const std::string& path, int depth, std::vector<EtcEntry>* entries) {
  if (entries->size() >= ETC_ENTRIES) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof target) return false;
    std::string to(target, static_cast<std::size_t>(n));
    entries->push_back({EtcEntry::Kind::link, path, st.st_mode, to});
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    entries->push_back({EtcEntry::Kind::file, path, st.st_mode, {}});
    return true;
  }
  if (!S_ISDIR(st.st_mode) || depth > ETC_DEPTH) return false;
  entries->push_back({EtcEntry::Kind::folder, path, st.st_mode, {}});
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  bool whole = true;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!(whole = walk(path + "/" + name, depth + 1, entries))) break;
  }
  closedir(d);
  return whole;
}

}  // namespace

std::vector<std::string> etc_binds(bool copied_too) {
  std::vector<std::string> view;
  for (const char* pattern : ETC_PATTERNS) {
    if (!copied_too && std::strcmp(pattern, ETC_BOUND) != 0) continue;
    glob_t found;
    if (glob(pattern, 0, nullptr, &found) == 0)
      for (std::size_t i = 0; i < found.gl_pathc; ++i)
        view.insert(view.end(), {"--ro-bind-try", found.gl_pathv[i], found.gl_pathv[i]});
    globfree(&found);
  }
  return view;
}

bool etc_entries(std::vector<EtcEntry>* entries) {
  entries->clear();
  for (const char* pattern : ETC_PATTERNS) {
    if (std::strcmp(pattern, ETC_BOUND) == 0) continue;
    glob_t found;
    bool whole = true;
    if (glob(pattern, 0, nullptr, &found) == 0)
      for (std::size_t i = 0; i < found.gl_pathc && whole; ++i) whole = walk(found.gl_pathv[i], 0, entries);
    globfree(&found);
    if (!whole) {
      entries->clear();
      return false;
    }
  }
  return true;
}

bool etc_copy_arguments(const std::vector<EtcEntry>& entries, std::vector<std::string>* args,
                        std::vector<int>* files) {
  std::vector<std::string> a = {"--perms", "0755", "--dir", "/etc"};
  std::vector<int> opened;
  bool whole = true;
  for (const EtcEntry& e : entries) {
    if (e.kind == EtcEntry::Kind::link) {
      a.insert(a.end(), {"--symlink", e.target, e.path});
    } else if (e.kind == EtcEntry::Kind::folder) {
      a.insert(a.end(), {"--perms", octal(e.mode), "--dir", e.path});
    } else {
      // A file that grade cannot read, the boxes' user could not either:
      // left out, where a bind would show it unreadable.
      int fd = open(e.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0 && errno == EACCES) continue;
      struct stat st;
      if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        whole = false;
        break;
      }
      opened.push_back(fd);
      a.insert(a.end(), {"--perms", octal(e.mode), "--file", std::to_string(fd), e.path});
    }
  }
  if (!whole) {
    for (int fd : opened) close(fd);
    return false;
  }
  args->insert(args->end(), a.begin(), a.end());
  files->insert(files->end(), opened.begin(), opened.end());
  return true;
}
