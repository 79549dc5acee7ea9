// The sandbox of every box, set up once: who runs the boxes, the read-only
// view, this run's control groups and core claims, and bubblewrap's
// argument list.
//
// The road of one box (run_box.cpp):
//   grade ── fork ── child: join the box's control group, a fresh session
//                    keyring, drop groups, gid and uid (when root), pin to
//                    the claimed core, exec bwrap
//   bwrap: new user, pid, net, ipc, uts and cgroup namespaces; a read-only
//          view of /usr and the libraries; a size-capped tmpfs at /box and
//          at /tmp; a read-only root; no test folder, no other submission,
//          no network; no user namespace of the program's own; a seccomp
//          filter (filter.cpp)
//   grade --box-supervisor as the box's pid 1 (supervisor.cpp): copies in,
//          runs, stops, reaps, copies out, reports on a pipe
// Without the sandbox the child execs the supervisor directly in a fresh
// folder, with the same limits.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "box/cores.h"
#include "box/sandbox.h"
#include "box/slot.h"
#include "fail.h"
#include "fdio.h"  // read_whole

namespace fs = std::filesystem;

namespace {

CgroupRun groups;
std::string stage;  // the staging folder of the boxes' inputs
constexpr char STAGE_PARENT[] = "/tmp";
constexpr char STAGE_PREFIX[] = "grade-inputs-";

bool refuse(BoxError* error, BoxError::Kind kind, const std::string& message) {
  *error = {kind, message};
  return false;
}

// A whole number within uid_t, or false.
bool user_number(const std::string& text, unsigned long long* value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::strtoull(text.c_str(), nullptr, 10);
  return *value < 0xFFFFFFFFull;
}

// The uid and gid of the named user, from /etc/passwd; a number is taken as
// both. False when there is no such user.
bool find_user(const std::string& name, uid_t* uid, gid_t* gid) {
  unsigned long long n;
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
    if (!user_number(name, &n)) return false;
    *uid = static_cast<uid_t>(n);
    *gid = static_cast<gid_t>(n);
    return true;
  }
  std::istringstream passwd(read_whole("/etc/passwd"));
  std::string line;
  while (std::getline(passwd, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    std::string item;
    while (std::getline(fields, item, ':')) f.push_back(item);
    unsigned long long u, g;
    if (f.size() >= 4 && f[0] == name && user_number(f[2], &u) && user_number(f[3], &g)) {
      *uid = static_cast<uid_t>(u);
      *gid = static_cast<gid_t>(g);
      return true;
    }
  }
  return false;
}

// What a slot's kept box is given of the view: the rest of it bound, and
// the entries of /etc copied into its root, when they could all be read.
struct SlotView {
  std::vector<std::string> base;
  std::vector<EtcEntry> etc;
  bool copied = false;
} slot_view;

// The read-only view but for /etc (etc_view.cpp): /usr, and the top-level
// folders that lead into it (links on a merged /usr, folders on an older
// layout).
std::vector<std::string> read_only_view(const std::vector<std::string>& hidden) {
  std::vector<std::string> view = {"--ro-bind", "/usr", "/usr"};
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    struct stat st;
    if (lstat(top, &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      std::error_code e;
      view.insert(view.end(), {"--symlink", fs::read_symlink(top, e).string(), top});
    } else if (S_ISDIR(st.st_mode)) {
      view.insert(view.end(), {"--ro-bind", top, top});
    }
  }

  // A test folder or output folder kept under /usr would be in the view:
  // an empty tmpfs over it hides it again.
  for (const std::string& folder : hidden) {
    std::error_code e;
    std::string real = fs::weakly_canonical(folder, e).string();
    for (const char* top : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/"})
      if (real.rfind(top, 0) == 0) {
        view.insert(view.end(), {"--size", "4096", "--tmpfs", real});
        break;
      }
  }
  return view;
}

}  // namespace

std::string disk_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || major(st.st_dev) == 0) return {};
  std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                    std::to_string(minor(st.st_dev));
  if (access(sys.c_str(), F_OK) != 0) return {};
  if (access((sys + "/partition").c_str(), F_OK) != 0)
    return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::string whole = read_whole(sys + "/../dev");
  while (!whole.empty() && (whole.back() == '\n' || whole.back() == ' ')) whole.pop_back();
  return whole;
}

namespace {

// The disks behind what a box can read: the view and the staged inputs.
std::vector<std::string> view_disks(const SandboxSetup& s) {
  std::vector<std::string> disks;
  std::vector<std::string> paths = {"/", s.stage};
  for (std::size_t i = 0; i + 2 < s.view.size(); ++i)
    if (s.view[i] == "--ro-bind" || s.view[i] == "--ro-bind-try") paths.push_back(s.view[i + 1]);
  for (const std::string& p : paths) {
    std::string disk = p.empty() ? "" : disk_of(p);
    if (!disk.empty() && std::find(disks.begin(), disks.end(), disk) == disks.end())
      disks.push_back(disk);
  }
  return disks;
}

// The staging folder: the boxes' users pass through it to the files bound
// from it, and list nothing.
// A grade that was killed leaves its staging folder: those of ended
// graders ("grade-inputs-<pid>-...") go, the others stay.
void sweep_stages() {
  DIR* d = opendir(STAGE_PARENT);
  if (!d) return;
  std::vector<std::string> dead;
  while (struct dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, STAGE_PREFIX, std::strlen(STAGE_PREFIX)) != 0) continue;
    char* end;
    long pid = std::strtol(e->d_name + std::strlen(STAGE_PREFIX), &end, 10);
    if (*end == '-' && pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      dead.push_back(std::string(STAGE_PARENT) + "/" + e->d_name);
  }
  closedir(d);
  for (const std::string& folder : dead) remove_tree(folder);
}

// The devices a program may want, not bwrap's whole --dev (a tmpfs, a pts
// instance and more: a millisecond of every run).
constexpr const char* BOX_DEVICES[] = {"null", "zero", "urandom", "random"};

// The box's /dev as nodes of the host's devices in a folder of the staging
// folder, bound as one mount instead of a mount per device: each is a turn
// of the kernel's mount lock when a box is built, and one more mount that
// every test copies into its namespace and tears down. Only root may make
// the nodes, and only where the staging folder's file system honours them;
// else "" and each device is bound on its own. Owned by root, the folder is
// read-only to every box's user.
std::string make_device_folder(const std::string& stage_folder) {
  if (geteuid() != 0) return {};
  std::string folder = stage_folder + "/dev";
  if (mkdir(folder.c_str(), 0755) != 0) return {};
  bool made = chmod(folder.c_str(), 0755) == 0 &&
              symlink("/proc/self/fd", (folder + "/fd").c_str()) == 0;
  for (const char* name : BOX_DEVICES) {
    struct stat host;
    std::string node = folder + "/" + name;
    made = made && stat(("/dev/" + std::string(name)).c_str(), &host) == 0 &&
           S_ISCHR(host.st_mode) && mknod(node.c_str(), S_IFCHR | 0600, host.st_rdev) == 0 &&
           chmod(node.c_str(), host.st_mode & 07777) == 0;
  }
  // A file system mounted nodev refuses the open, not the mknod.
  int probe = made ? open((folder + "/null").c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (probe >= 0) close(probe);
  if (probe < 0) {
    remove_tree(folder);
    return {};
  }
  return folder;
}

// bwrap's arguments for a box's /dev.
std::vector<std::string> device_arguments(const SandboxSetup& setup) {
  if (!setup.devices.empty()) return {"--dev-bind", setup.devices, "/dev"};
  std::vector<std::string> a;
  for (const char* name : BOX_DEVICES) {
    std::string device = "/dev/" + std::string(name);
    a.insert(a.end(), {"--dev-bind", device, device});
  }
  a.insert(a.end(), {"--symlink", "/proc/self/fd", "/dev/fd"});
  return a;
}

bool make_stage(SandboxSetup& s, BoxError* error) {
  sweep_stages();
  std::string pattern = std::string(STAGE_PARENT) + "/" + STAGE_PREFIX +
                        std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(pattern.data()) || chmod(pattern.c_str(), 0711) != 0)
    return refuse(error, BoxError::Kind::system,
                  std::string("unable to make the staging folder: ") + std::strerror(errno));
  stage = s.stage = pattern;
  s.devices = make_device_folder(stage);
  return true;
}

// Control groups for the boxes, or the reason there are none. A delegated
// group that cannot be used is an error: the organiser asked for it.
bool setup_groups(const BoxConfig& config, SandboxSetup& s, BoxError* error) {
  CgroupLayout layout;
  std::string why;
  if (cg_detect(config.cgroup_root, &layout, &why) == 0) {
    s.groups_missing = why;
    return config.cgroup_root.empty() || refuse(error, BoxError::Kind::usage, why);
  }
  if (cg_init(layout, config.memory_bytes, &groups, &why) != 0) {
    cg_finish(&groups);
    groups = CgroupRun{};
    s.groups_missing = why;
    return config.cgroup_root.empty() || refuse(error, BoxError::Kind::system, why);
  }
  s.groups = true;
  return true;
}

}  // namespace

const CgroupRun& box_groups() { return groups; }

namespace {

// At the end the kept boxes are ended, and this run's groups and staging
// folder removed, on a thread of their own while grade writes the results:
// at 15 slots that is 15 ms of waiting on bubblewrap's exits, the kernel's
// group lock and the staged copies' blocks.
std::mutex ending_lock;
std::thread ending;

void await_ending() {
  std::lock_guard<std::mutex> hold(ending_lock);
  if (ending.joinable()) ending.join();
}

void end_sandbox() {
  // The staging folder goes while the slots' boxes end: their exits wait
  // on the kernel, its removal on the disk's blocks.
  std::thread removal;
  if (!stage.empty()) removal = std::thread(remove_tree, stage);
  end_slots();
  cg_finish(&groups);
  if (removal.joinable()) removal.join();
  stage.clear();
  forget_placed_inputs();
}

}  // namespace

void finish_sandbox() {
  await_ending();
  end_sandbox();
}

void start_kept_boxes(const SandboxSetup& setup, int count) { slots_start(setup, count); }

void retire_kept_box(int slot) { slot_retire(slot); }

void close_kept_boxes() {
  await_ending();
  slots_close();
  std::lock_guard<std::mutex> hold(ending_lock);
  ending = std::thread(end_sandbox);
}

std::string make_box_folder(const SandboxSetup& setup, std::string* error) {
  std::string pattern = (setup.stage.empty() ? std::string(STAGE_PARENT) + "/grade-folder"
                                             : setup.stage + "/folder") + "-XXXXXX";
  if (!mkdtemp(pattern.data()) || chmod(pattern.c_str(), 0755) != 0) {
    *error = "unable to make a folder for the boxes: " + std::string(std::strerror(errno));
    return {};
  }
  return pattern;
}

void slot_user(const SandboxSetup& setup, int slot, uid_t* uid, gid_t* gid) {
  if (slot == 0) {
    *uid = setup.uid;
    *gid = setup.gid;
  } else {
    *uid = static_cast<uid_t>(setup.slot_uid_base + slot - 1);
    *gid = static_cast<gid_t>(*uid);
  }
}

bool setup_sandbox(const BoxConfig& config, SandboxSetup& s, BoxError* error) {
  static const bool at_exit = std::atexit(finish_sandbox) == 0;
  (void)at_exit;
  s.sandbox = config.sandbox;
  s.bwrap = config.bwrap;
  s.slot_uid_base = config.slot_uid_base;
  if (geteuid() == 0) {
    s.drop_user = true;
    if (!find_user(config.user, &s.uid, &s.gid))
      return refuse(error, BoxError::Kind::usage, "--user " + config.user + ": no such user");
    if (s.uid == 0)
      return refuse(error, BoxError::Kind::usage,
                    "--user " + config.user + ": the boxes must not run as root");
  }
  // One box at a time floats: pinned, it would wait on a core that other
  // work of the machine holds while others are idle.
  s.pin = config.slots > 1;
  std::string why;
  if (s.pin && cores_init(&why) != 0)
    return refuse(error, BoxError::Kind::system, "core claims: " + why);
  s.self_fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (s.self_fd < 0)
    return refuse(error, BoxError::Kind::system,
                  std::string("unable to open grade's own program: ") + std::strerror(errno));
  slot_view.base = read_only_view(config.hidden);
  slot_view.copied = etc_entries(&slot_view.etc);
  s.view = slot_view.base;
  std::vector<std::string> binds = etc_binds(true);
  s.view.insert(s.view.end(), binds.begin(), binds.end());
  if (s.sandbox && !make_stage(s, error)) return false;
  s.io = config.io;
  s.io_devices = view_disks(s);
  s.keep_slots = config.keep_slots;
  slots_init(config.slots > 1 ? config.slots : 1);
  return setup_groups(config, s, error);
}

std::vector<std::string> bwrap_arguments(const SandboxSetup& setup, const BoxSpec& spec,
                                         int filter_fd, const PlacedInputs& inputs,
                                         const std::vector<std::string>& command) {
  // The inputs are bound, not copied: the room is the file size limit
  // whatever the box is given.
  std::string box_size = std::to_string(spec.limits.file_size_bytes);
  std::vector<std::string> a = {setup.bwrap, "--unshare-all", "--unshare-user",
                                "--die-with-parent", "--new-session", "--as-pid-1",
                                "--hostname", "box",
                                // A user namespace of its own would give the program the
                                // right to mount, say a tmpfs with no size cap.
                                "--disable-userns",
                                "--seccomp", std::to_string(filter_fd)};
  a.insert(a.end(), setup.view.begin(), setup.view.end());
  a.push_back("--proc");
  a.push_back("/proc");
  std::vector<std::string> devices = device_arguments(setup);
  a.insert(a.end(), devices.begin(), devices.end());
  // The tmpfs pages, and the kernel's memory for their inodes, are charged
  // to the box's group.
  a.insert(a.end(), {"--size", box_size, "--tmpfs", "/box", "--size", box_size, "--tmpfs", "/tmp"});
  for (const PlacedInput& in : inputs.files)
    a.insert(a.end(), {"--ro-bind", in.path, "/box/" + in.name});
  for (const BoxBind& b : spec.binds)
    a.insert(a.end(), {b.writable ? "--bind" : "--ro-bind", b.host, b.box});
  // The root is a tmpfs of bwrap's with no cap: nothing may be written there.
  a.insert(a.end(), {"--remount-ro", "/", "--chdir", "/box", "--"});
  a.insert(a.end(), command.begin(), command.end());
  return a;
}

std::vector<std::string> slot_bwrap_arguments(const SandboxSetup& setup,
                                              const std::vector<std::string>& command,
                                              std::vector<int>* files) {
  // No filter, no --disable-userns and the capabilities kept: the slot's
  // supervisor mounts each test's folders in the namespaces it makes, and
  // the test drops all three before the program starts (slot_supervisor.cpp).
  // No --die-with-parent: the kernel would end the box with the thread that
  // made it; the supervisor ends when grade's end of its socket closes.
  std::vector<std::string> a = {setup.bwrap, "--unshare-all", "--unshare-user",
                                "--new-session", "--as-pid-1", "--hostname", "box",
                                "--cap-add", "ALL"};
  a.insert(a.end(), slot_view.base.begin(), slot_view.base.end());
  bool copied = slot_view.copied && etc_copy_arguments(slot_view.etc, &a, files);
  std::vector<std::string> binds = etc_binds(!copied);
  a.insert(a.end(), binds.begin(), binds.end());
  // The /proc here is never the program's: each test mounts its own, which
  // the kernel allows in a namespace that already shows a whole one.
  a.push_back("--proc");
  a.push_back("/proc");
  std::vector<std::string> devices = device_arguments(setup);
  a.insert(a.end(), devices.begin(), devices.end());
  a.insert(a.end(), {"--dir", "/box", "--dir", "/tmp",
                     // Below /tmp: the tmpfs of each test's /tmp covers it.
                     "--ro-bind", setup.stage, setup.stage,
                     "--remount-ro", "/", "--chdir", "/", "--"});
  a.insert(a.end(), command.begin(), command.end());
  return a;
}
