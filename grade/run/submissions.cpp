// Submissions: the files of the command line (a folder stands for the files
// in it), each once, with a name that tells it apart from the others and
// what its language needs to run.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <strings.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "fail.h"
#include "run/pool.h"
#include "run/run.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

// The length of the valid UTF-8 sequence at s[i] (1 to 4), or 0.
static std::size_t utf8_length(const std::string& s, std::size_t i) {
  unsigned char lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return 1;
  std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3
                  : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  unsigned char next = static_cast<unsigned char>(s[i + 1]);
  // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
  if ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next >= 0xA0) ||
      (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next >= 0x90))
    return 0;
  return n;
}

// One part of a name as a folder, a record and a table may hold it: valid
// UTF-8 (a byte that is not is U+FFFD), no control character (C0, DEL, C1:
// "_"), and no leading dot (".", ".." and hidden names, the output folder's
// own mark).
static std::string clean_part(const std::string& part) {
  std::string out;
  for (std::size_t i = 0; i < part.size();) {
    std::size_t n = utf8_length(part, i);
    unsigned char c = static_cast<unsigned char>(part[i]);
    bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(part[i + 1]) < 0xA0;
    if (n == 0) out += "\xEF\xBF\xBD";
    else if (c < 0x20 || c == 0x7f || c1) out += '_';
    else out.append(part, i, n);
    i += n == 0 ? 1 : n;
  }
  if (out.empty()) out = "submission";
  if (out[0] == '.') out[0] = '_';
  return out;
}

// The file name without the extension its language takes (or, for an
// executable, without its last extension).
static std::string stem_of(const std::string& file, const Language* l) {
  if (std::size_t n = l ? extension_length(*l, file) : 0) return file.substr(0, file.size() - n);
  std::size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

namespace {

struct NameParts {
  std::vector<std::string> parents;  // nearest last
  std::string stem, file;
  std::size_t depth = 0;             // parents taken
  bool whole_file = false;           // the extension kept as well
};

std::string name_of(const NameParts& p) {
  std::string name;
  for (std::size_t i = p.parents.size() - p.depth; i < p.parents.size(); ++i)
    name += clean_part(p.parents[i]) + "/";
  return name + clean_part(p.whole_file ? p.file : p.stem);
}

// One round: every name shared by several takes one more parent folder for
// all of them, or, where none is left, its extension. False when nothing
// changed; the rounds end, since depths only grow between the one reset of
// each name.
bool tell_apart(std::vector<NameParts>& parts) {
  std::map<std::string, std::vector<std::size_t>> holders;
  for (std::size_t i = 0; i < parts.size(); ++i) holders[name_of(parts[i])].push_back(i);
  bool changed = false;
  for (auto& [name, who] : holders) {
    if (who.size() < 2) continue;
    bool deeper = false;
    for (std::size_t i : who)
      if (parts[i].depth < parts[i].parents.size()) {
        ++parts[i].depth;
        deeper = true;
      }
    // Folders did not tell them apart: the extensions may, on their own
    // first, then with folders again.
    if (!deeper)
      for (std::size_t i : who)
        if (!parts[i].whole_file) {
          parts[i].whole_file = changed = true;
          parts[i].depth = 0;
        }
    changed = changed || deeper;
  }
  return changed;
}

}  // namespace

std::vector<std::string> submission_names(const std::vector<std::string>& paths,
                                          const std::vector<Language>& table) {
  std::vector<NameParts> parts;
  for (const std::string& path : paths) {
    fs::path p = fs::path(path).lexically_normal();
    NameParts n;
    n.file = p.filename().string();
    n.stem = stem_of(n.file, language_by_ending(table, n.file));
    for (const fs::path& folder : p.parent_path().relative_path()) n.parents.push_back(folder.string());
    parts.push_back(n);
  }
  while (tell_apart(parts)) {
  }
  std::vector<std::string> names;
  for (const NameParts& n : parts) names.push_back(name_of(n));
  return names;
}

// ---------------------------------------------------------------------------
// Opening the files
// ---------------------------------------------------------------------------

namespace {

constexpr int GROUPS_CAPACITY = 1024;

bool unable(const std::string& what, RunError* error) {
  return run_failed(error, RunError::Kind::system, what + ": " + std::strerror(errno));
}

// Between start and finish, files are opened as the boxes' user when grade
// runs as root: no submission is a way for grade's own rights to read a
// file. The file system ids and the raw setgroups call are the calling
// thread's alone, and submissions are gathered before any other thread
// starts.
class ReadingAsBoxUser {
 public:
  explicit ReadingAsBoxUser(const SandboxSetup& setup) : active(setup.drop_user), setup(setup) {}
  bool start(RunError* error) {
    if (!active) return true;
    count = getgroups(GROUPS_CAPACITY, saved);
    if (count < 0 || syscall(SYS_setgroups, 0, nullptr) != 0)
      return unable("unable to drop grade's groups to read the submissions", error);
    setfsgid(setup.gid);
    setfsuid(setup.uid);
    return true;
  }
  bool finish(RunError* error) {
    if (!active) return true;
    setfsuid(geteuid());
    setfsgid(getegid());
    if (syscall(SYS_setgroups, count, saved) != 0) return unable("unable to take grade's groups back", error);
    return true;
  }
  ReadingAsBoxUser(const ReadingAsBoxUser&) = delete;
  ReadingAsBoxUser& operator=(const ReadingAsBoxUser&) = delete;

 private:
  bool active;
  const SandboxSetup& setup;
  int count = 0;
  gid_t saved[GROUPS_CAPACITY];
};

// What a file is when grade does not take it as a submission's bytes: a
// link of either kind can lead to another's file or one of the system's,
// a device or a FIFO can block or never end. "" for a regular file with
// one name.
std::string refused_kind(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a link";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_nlink > 1) return "a link (a file of " + std::to_string(st.st_nlink) + " names)";
  return "";
}

// The file behind a descriptor of O_PATH, opened for reading: the same
// file, never its name looked up again. -1 with errno.
int reopen(int fd, int flags) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

std::string unreadable(int error) {
  return "not readable by the boxes' user (" + std::string(std::strerror(error)) + ")";
}

// A file or folder named by `name` relative to `dir` (AT_FDCWD for the
// command line), the last part not followed. If it returns an O_PATH
// descriptor, *st describes the file itself; -1 with errno.
int look_at(int dir, const std::string& name, struct stat* st) {
  int fd = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// 0 when the boxes' user can look at `given` and, for a folder, list it;
// else the errno of the refusal (EACCES for a folder above it kept closed).
// A given path that does not exist is 0: add_given says so.
int box_user_reaches(const std::string& given) {
  struct stat st;
  int fd = look_at(AT_FDCWD, given, &st);
  if (fd < 0) return errno == EACCES || errno == EPERM ? errno : 0;
  int e = 0;
  if (S_ISDIR(st.st_mode)) {
    int dir_fd = reopen(fd, O_RDONLY | O_DIRECTORY);
    if (dir_fd < 0 && (errno == EACCES || errno == EPERM)) e = errno;
    if (dir_fd >= 0) close(dir_fd);
  }
  close(fd);
  return e;
}

struct Found {
  std::string path;      // absolute
  std::string given;     // as the command line or a folder listing gave it
  const Language* language = nullptr;
  int fd = -1;           // open for reading; -1 when refused
  std::string refusal;   // why it is not graded: "a link", "source too large (...)"
};

// The box's room for files beside its inputs: the file size limit and the
// slack the box adds to it.
constexpr std::int64_t BOX_ROOM_SLACK_BYTES = std::int64_t{16} << 20;

// The largest file that a row takes: an executable, by default, as large as
// the box's room for files.
std::int64_t size_limit(const Options& o, const Language& l) {
  if (l.source_bytes > 0) return l.source_bytes;
  return l.executable ? (o.file_size_mib << 20) + BOX_ROOM_SLACK_BYTES : SOURCE_BYTES;
}

// A submission whose file is open at path_fd (O_PATH) and described by st:
// refused for its kind, its readability or its size, else open for
// reading. Its language is by ending, else by what the file starts with;
// nullptr when no row takes it.
Found take_file(const Options& o, const std::vector<Language>& table, const std::string& given,
                int path_fd, const struct stat& st) {
  Found f;
  f.given = given;
  f.path = fs::absolute(given).lexically_normal().string();
  f.language = language_by_ending(table, fs::path(given).filename().string());
  f.refusal = refused_kind(st);
  if (f.refusal.empty()) {
    f.fd = reopen(path_fd, O_RDONLY);
    if (f.fd < 0) f.refusal = unreadable(errno);
  }
  if (f.fd >= 0 && !f.language && looks_executable(f.fd)) f.language = executable_row(table);
  // A link or a device may still be meant for a row that takes files by
  // what they start with: it is shown as that row's refused submission.
  if (!f.language && !f.refusal.empty()) f.language = executable_row(table);
  if (f.fd >= 0 && f.language && st.st_size > size_limit(o, *f.language)) {
    f.refusal = (f.language->executable ? "file too large (" : "source too large (") +
                std::to_string(st.st_size) + " bytes, at most " +
                std::to_string(size_limit(o, *f.language)) + ")";
    close(f.fd);
    f.fd = -1;
  }
  return f;
}

// Whether a folder is grade's own results, and so no submissions: this
// run's output folder, or one whose mark names the run of the grade.json
// beside it (or grade-results/, which holds such folders). A mark without
// its record is a file like any other, so that one file does not hide a
// contestant's folder.
std::string results_folder(const Options& o, const std::string& folder) {
  std::error_code e;
  if (fs::equivalent(folder, o.out, e)) return "this grading's output folder";
  bool ok;
  std::string mark = read_whole(folder + "/" + OUTPUT_MARK, &ok);
  if (!ok) return "";
  if (mark == results_parent_mark() && fs::path(folder).filename() == RESULTS_FOLDER)
    return "the folder of grade's results";
  nlohmann::json run = nlohmann::json::parse(read_whole(folder + "/" + RUN_FILE), nullptr, false);
  if (!run.is_object() || !run.contains("started") || !run["started"].is_string()) return "";
  std::string started = run["started"].get<std::string>();
  if (mark != results_mark(started)) return "";
  return "the results of a grading started " + started;
}

// The files of a folder, in byte order: those a row takes, and the links,
// devices and such that a row might have taken, which are refused. The
// others are skipped. Folders in it are not entered, and a link is never
// followed.
bool add_folder(const Options& o, const std::vector<Language>& table, const std::string& folder,
                int dir_fd, std::vector<Found>& found, std::vector<std::string>& skipped, RunError* error) {
  std::string own = results_folder(o, folder);
  if (!own.empty()) {
    warn("skipping the folder " + folder + ": " + own);
    close(dir_fd);
    return true;
  }
  DIR* d = fdopendir(dir_fd);
  if (!d) {
    std::string why = unreadable(errno);
    close(dir_fd);
    return run_failed(error, RunError::Kind::usage, "unable to list the folder " + folder + ": " + why);
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* entry = readdir(d))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  if (errno != 0) {
    bool failed = unable("unable to list the folder " + folder, error);
    closedir(d);
    return failed;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string given = (fs::path(folder) / name).string();
    struct stat st;
    int fd = look_at(dirfd(d), name, &st);
    if (fd < 0) {
      warn("skipping " + given + ": " + unreadable(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      close(fd);
      continue;
    }
    Found f = take_file(o, table, given, fd, st);
    close(fd);
    if (f.language) found.push_back(f);
    else skipped.push_back(given);
  }
  closedir(d);
  return true;
}

// The refusal when the folders given hold nothing to grade: what they do hold.
std::string nothing_taken(const std::vector<std::string>& folders, const std::vector<std::string>& skipped) {
  std::string names;
  for (const std::string& f : folders) names += (names.empty() ? "" : ", ") + f;
  std::string seen;
  constexpr std::size_t SHOWN = 5;
  for (std::size_t i = 0; i < skipped.size() && i < SHOWN; ++i) seen += (i ? ", " : "") + skipped[i];
  if (skipped.size() > SHOWN) seen += " and " + std::to_string(skipped.size() - SHOWN) + " more";
  return (folders.size() == 1 ? "the folder " : "the folders ") + names +
         (folders.size() == 1 ? " holds" : " hold") + " no file the language table takes (" +
         (skipped.empty() ? std::string("no files at all") : "only " + seen) +
         "; see grade --languages-list)";
}

bool add_given(const Options& o, const std::vector<Language>& table, const std::string& given,
               std::vector<Found>& found, std::vector<std::string>& folders,
               std::vector<std::string>& skipped, RunError* error) {
  struct stat st;
  int fd = look_at(AT_FDCWD, given, &st);
  if (fd < 0 && errno == ENOENT)
    return run_failed(error, RunError::Kind::usage, "submission " + given + " is neither a file nor a folder");
  if (fd < 0) {
    Found f;
    f.given = given;
    f.path = fs::absolute(given).lexically_normal().string();
    f.language = language_by_ending(table, f.path);
    if (!f.language) f.language = executable_row(table);
    f.refusal = unreadable(errno);
    found.push_back(f);
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    int dir_fd = reopen(fd, O_RDONLY | O_DIRECTORY);
    int e = errno;
    close(fd);
    if (dir_fd < 0)
      return run_failed(error, RunError::Kind::usage, "unable to list the folder " + given + ": " + unreadable(e));
    if (!add_folder(o, table, given, dir_fd, found, skipped, error)) return false;
    folders.push_back(given);
    return true;
  }
  Found f = take_file(o, table, given, fd, st);
  close(fd);
  if (!f.language)
    return run_failed(error, RunError::Kind::usage,
                      "submission " + given +
                          " is neither executable nor a source of the language table (see grade "
                          "--languages-list)");
  found.push_back(f);
  return true;
}

// The same file (the same inode, of one name) given twice is graded once;
// refused files are kept apart, each its own submission.
std::vector<Found> once_each(const std::vector<Found>& found) {
  std::map<std::pair<dev_t, ino_t>, std::string> seen;
  std::vector<Found> kept;
  for (const Found& f : found) {
    struct stat st;
    if (f.fd >= 0 && fstat(f.fd, &st) == 0) {
      auto [at, fresh] = seen.insert({{st.st_dev, st.st_ino}, f.given});
      if (!fresh) {
        warn(f.given + " is the same file as " + at->second + ": graded once");
        close(f.fd);
        continue;
      }
    }
    kept.push_back(f);
  }
  return kept;
}

bool check_tools(const std::vector<Found>& found, RunError* error) {
  std::set<const Language*> checked;
  for (const Found& f : found) {
    if (!f.language || !checked.insert(f.language).second) continue;
    std::vector<std::string> missing = missing_tools(*f.language);
    if (!missing.empty())
      return run_failed(error, RunError::Kind::usage,
                        f.language->name + " is needed for " + f.given + " and the box lacks " + missing[0] +
                            " (see grade --languages-list)");
  }
  return true;
}

// A box name that none of the box's other files can have.
std::string safe_box_name(const Options& o, const std::string& name) {
  bool clash = strcasecmp(name.c_str(), o.task->input_name) == 0 ||
               strcasecmp(name.c_str(), o.task->output_name) == 0 ||
               strcasecmp(name.c_str(), "compile.log") == 0 ||
               strncasecmp(name.c_str(), o.task->prefix, std::strlen(o.task->prefix)) == 0;
  return clash || name[0] == '.' ? "prog-" + name : name;
}

Submission make_submission(const Options& o, const Found& f, const std::string& name,
                           const std::string& folder) {
  Submission s;
  s.source = printable(f.path);
  s.source_fd = f.fd;
  s.refusal = f.refusal;
  s.name = name;
  s.folder = o.out + "/" + folder;
  s.language = f.language;
  s.source_name = fs::path(f.path).filename().string();
  if (!f.refusal.empty()) return s;
  Placeholders p{s.source_name, stem_of(s.source_name, f.language), "", o.memory_mib};
  s.box_name = safe_box_name(o, clean_part(expand(f.language->program, p)));
  p.program = s.box_name;
  for (const std::string& word : f.language->run) s.command.push_back(expand(word, p));
  if (s.command[0].rfind("./", 0) != 0) s.command[0] = box_tool(s.command[0]);
  double limit = std::ceil(o.limit * f.language->time_factor);
  s.limit = static_cast<std::int32_t>(std::clamp(limit, 1.0, 36000.0));
  return s;
}

// Every submission keeps its file open for the whole grading.
void allow_open_files(std::size_t wanted) {
  struct rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= wanted + 256) return;
  r.rlim_cur = std::min<rlim_t>(r.rlim_max, wanted + 256);
  setrlimit(RLIMIT_NOFILE, &r);
}

}  // namespace

std::string folder_name(const Submission& s) { return fs::path(s.folder).filename().string(); }

std::string results_mark(const std::string& started) {
  return "grade results of the grading started " + started + "\n";
}

std::string results_parent_mark() { return "grade results: one folder per grading\n"; }

int open_source(const Submission& s) {
  if (s.source_fd < 0) {
    errno = EBADF;
    return -1;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", s.source_fd);
  return open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

namespace {

// The content hash of the submission's bytes (or of its refusal), read once
// through its own descriptor.
bool hash_source(Submission& s, RunError* error) {
  if (!s.refusal.empty()) {
    s.source_hash = content_hash("refused: " + s.refusal);
    return true;
  }
  int fd = open_source(s);
  int e = fd < 0 ? errno : descriptor_hash(fd, &s.source_hash);
  if (fd >= 0) close(fd);
  if (e) {
    errno = e;
    return unable("unable to read " + s.source, error);
  }
  return true;
}

}  // namespace

bool gather_submissions(const Options& o, const std::vector<Language>& table, const SandboxSetup& setup,
                        std::vector<Submission>* subs, RunError* error) {
  allow_open_files(4096);
  std::vector<Found> found;
  std::vector<std::string> folders, skipped;
  for (const std::string& given : o.submissions) {
    ReadingAsBoxUser as_box_user(setup);
    if (!as_box_user.start(error)) return false;
    int refused = box_user_reaches(given);
    bool added = refused || add_given(o, table, given, found, folders, skipped, error);
    if (!as_box_user.finish(error) || !added) return false;
    if (!refused) continue;
    // A path the organiser gave that the boxes' user cannot even reach
    // (root's own home is mode 700) is the organiser's to hand over: grade
    // reads it as itself, and still refuses every link, device and file of
    // several names in it, which are what could lead to another file.
    warn("the boxes' user cannot reach " + given + " (" + std::strerror(refused) +
         "): grade reads it as itself, links and devices refused as ever");
    if (!add_given(o, table, given, found, folders, skipped, error)) return false;
  }
  if (found.empty()) return run_failed(error, RunError::Kind::usage, nothing_taken(folders, skipped));
  for (const std::string& given : skipped) warn("skipping " + given + ": no language of the table takes it");
  found = once_each(found);
  allow_open_files(found.size());
  if (!check_tools(found, error)) return false;
  for (const Found& f : found)
    if (!f.refusal.empty()) warn(f.given + ": " + f.refusal + ": not graded");

  std::vector<std::string> paths;
  for (const Found& f : found) paths.push_back(f.path);
  std::vector<std::string> names = submission_names(paths, table);
  // Folders are flat: a name's "/" becomes "_", and a folder taken already
  // (in any case) gets a number.
  std::set<std::string> taken = {"results.csv", "results.json", "results.html", RUN_FILE,
                                 "testset-check.json", OUTPUT_MARK};
  std::vector<Submission> all;
  for (std::size_t i = 0; i < found.size(); ++i) {
    std::string base = names[i];
    std::replace(base.begin(), base.end(), '/', '_');
    std::string lower = base;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string folder = base, key = lower;
    for (int n = 2; taken.count(key); ++n) {
      folder = base + "-" + std::to_string(n);
      key = lower + "-" + std::to_string(n);
    }
    taken.insert(key);
    all.push_back(make_submission(o, found[i], names[i], folder));
  }
  // Hashing is most of taking the submissions: one per slot at a time.
  std::vector<RunError> failed(all.size());
  run_pool(o.jobs, all.size(), AfterFailure::stop, [] { return true; },
           [&](int, std::size_t i) {
    return hash_source(all[i], &failed[i]) ? std::string() : failed[i].message;
  });
  for (const RunError& e : failed)
    if (!e.message.empty()) {
      *error = e;
      return false;
    }
  *subs = all;
  return true;
}
