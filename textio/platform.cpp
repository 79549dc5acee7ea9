// The platform layer on Linux: the only file of textio that calls the OS.
//
// A DOS program names files with "\" as the separator and in any case; here
// each "\" becomes "/" and a name component that does not exist in its exact
// case is matched against the directory's entries without regard to ASCII
// case. Failures come back as DOS error numbers through ERROR_TABLE below.
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textio.h"

namespace {

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int system_stat(const char* path, struct stat* status) { return ::stat(path, status); }
ssize_t system_getdents(int handle, void* buffer, std::size_t count) {
  return ::getdents64(handle, buffer, count);
}
int system_fcntl(int handle, int command, int argument) { return ::fcntl(handle, command, argument); }

}  // namespace

const PlatformCalls platform_system_calls = {
    system_open, ::read, ::write, ::close, ::fstat, system_stat, system_getdents, system_fcntl, ::pread,
};
PlatformCalls platform_calls = platform_system_calls;

namespace {

// ---------------------------------------------------------------------------
// errno -> DOS error number
// ---------------------------------------------------------------------------

struct ErrorMapping {
  int error;
  std::uint16_t reading;  // open for reading, read
  std::uint16_t writing;  // open for writing, write, close
};

constexpr std::uint16_t DOS_INVALID_HANDLE = 6;
constexpr std::uint16_t DOS_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint16_t DOS_WRITE_FAULT = 29;
constexpr std::uint16_t DOS_READ_FAULT = 30;
constexpr std::uint16_t DOS_GENERAL_FAILURE = 31;

const ErrorMapping ERROR_TABLE[] = {
    // No such entry. platform_open turns this into 3 when the directory that
    // should hold the file is missing too.
    {ENOENT, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    // A file stands where the path needs a directory.
    {ENOTDIR, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    // The path cannot be followed: a name too long for the file system, or
    // symbolic links that lead in a circle.
    {ENAMETOOLONG, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    // The process or the whole system is out of descriptors.
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES, ERROR_TOO_MANY_OPEN_FILES},
    // Permissions, a read-only file system, a directory where a file is
    // expected, a program's file that is being run.
    {EACCES, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {ETXTBSY, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    // A FIFO opened for writing with no reader, or a socket: not a file.
    {ENXIO, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    // A descriptor that is not open (standard input closed by the caller).
    {EBADF, DOS_INVALID_HANDLE, DOS_INVALID_HANDLE},
    {ENOMEM, DOS_NOT_ENOUGH_MEMORY, DOS_NOT_ENOUGH_MEMORY},
    // No room: a full disk, the file-size limit, a full quota.
    {ENOSPC, ERROR_DISK_WRITE, ERROR_DISK_WRITE},
    {EFBIG, ERROR_DISK_WRITE, ERROR_DISK_WRITE},
    {EDQUOT, ERROR_DISK_WRITE, ERROR_DISK_WRITE},
    // The device failed; DOS tells a read fault from a write fault.
    {EIO, DOS_READ_FAULT, DOS_WRITE_FAULT},
    // A non-blocking descriptor with nothing to give or take now.
    {EAGAIN, DOS_READ_FAULT, DOS_WRITE_FAULT},
    // The reader of a pipe went away (only seen with SIGPIPE ignored).
    {EPIPE, DOS_READ_FAULT, DOS_WRITE_FAULT},
};

// Every errno not in the table is a general failure.
std::uint16_t dos_error(int error, bool writing) {
  for (const ErrorMapping& row : ERROR_TABLE) {
    if (row.error == error) return writing ? row.writing : row.reading;
  }
  return DOS_GENERAL_FAILURE;
}

// The one place where an interrupted call is started again.
template <typename Call>
auto restart(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

constexpr std::size_t PATH_CAPACITY = NAME_CAPACITY + 1;
constexpr std::size_t LISTING_CAPACITY = 4096;

bool same_ignoring_case(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; i++) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The listing of the last directory read, kept so that a program that
// creates one file after another in a directory (the evaluators' time
// reports) does not read the whole directory for each. It stands for the
// directory while the directory has the identity and the times of change it
// had when it was read; the program's own creations in it are added as they
// happen. A change by another process can pass unseen only when it falls in
// the same tick of the file system's clock as the reading, or between the
// program's look at the directory and its own creation there; it shows once
// the directory changes again.
// ---------------------------------------------------------------------------

constexpr std::size_t LISTING_NAMES = 256;

struct DirectoryListing {
  bool valid;
  char directory[PATH_CAPACITY];
  dev_t device;
  ino_t inode;
  struct timespec modified;
  struct timespec changed;
  std::uint16_t count;
  std::uint8_t lengths[LISTING_NAMES];
  char names[LISTING_NAMES][NAME_CAPACITY];  // a longer entry matches no component
};

DirectoryListing listing;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool listing_stands_for(const char* directory, const struct stat& status) {
  return listing.valid && std::strcmp(listing.directory, directory) == 0 &&
         listing.device == status.st_dev && listing.inode == status.st_ino &&
         same_time(listing.modified, status.st_mtim) && same_time(listing.changed, status.st_ctim);
}

void note_directory(const char* directory, const struct stat& status) {
  std::strcpy(listing.directory, directory);
  listing.device = status.st_dev;
  listing.inode = status.st_ino;
  listing.modified = status.st_mtim;
  listing.changed = status.st_ctim;
}

// Keeps `name` in the listing; false when it has no room, which ends it.
bool keep_name(const char* name, std::size_t length) {
  if (length > NAME_CAPACITY) return true;
  if (listing.count == LISTING_NAMES) {
    listing.valid = false;
    return false;
  }
  std::memcpy(listing.names[listing.count], name, length);
  listing.lengths[listing.count++] = static_cast<std::uint8_t>(length);
  return true;
}

// Reads the directory into the listing, which is valid afterwards when
// every name fitted. Its times are taken before the reading, so a change
// while it is read shows at the next look.
bool read_listing(const char* directory, const struct stat& status) {
  listing.valid = false;
  const int handle = restart([&] {
    return platform_calls.open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  });
  if (handle < 0) return false;
  note_directory(directory, status);
  listing.count = 0;
  bool fits = true;
  alignas(struct dirent64) char entries[LISTING_CAPACITY];
  bool complete = false;
  for (;;) {
    const ssize_t got = restart([&] { return platform_calls.getdents(handle, entries, sizeof entries); });
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    for (ssize_t at = 0; at < got && fits;) {
      const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      fits = keep_name(entry->d_name, std::strlen(entry->d_name));
    }
    if (!fits) break;
  }
  platform_calls.close(handle);
  listing.valid = fits && complete;
  return listing.valid;
}

// The first entry in byte order of the directory equal to `component`
// without regard to ASCII case, read from the directory itself: for a
// directory too large for the listing.
bool scan_directory(const char* directory, const char* component, std::size_t length, char* best) {
  const int handle = restart([&] {
    return platform_calls.open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  });
  if (handle < 0) return false;
  bool found = false;
  alignas(struct dirent64) char entries[LISTING_CAPACITY];
  for (;;) {
    const ssize_t got = restart([&] { return platform_calls.getdents(handle, entries, sizeof entries); });
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      if (std::strlen(entry->d_name) != length) continue;
      if (!same_ignoring_case(entry->d_name, component, length)) continue;
      if (found && std::memcmp(entry->d_name, best, length) >= 0) continue;
      std::memcpy(best, entry->d_name, length);
      found = true;
    }
  }
  platform_calls.close(handle);
  return found;
}

// Looks in the directory path[0, start) (the current one when start is 0)
// for an entry equal to path[start, end) without regard to ASCII case, and
// writes the first such entry in byte order over that component. Names that
// match this way have the same length, so the path keeps its length.
bool match_component(char* path, std::size_t start, std::size_t end) {
  char directory[PATH_CAPACITY];
  if (start == 0) {
    directory[0] = '.';
    directory[1] = '\0';
  } else {
    std::memcpy(directory, path, start);
    directory[start] = '\0';
  }
  const std::size_t length = end - start;
  struct stat status;
  if (restart([&] { return platform_calls.stat(directory, &status); }) != 0) return false;
  if (!listing_stands_for(directory, status) && !read_listing(directory, status)) {
    char found[PATH_CAPACITY];
    if (!scan_directory(directory, path + start, length, found)) return false;
    std::memcpy(path + start, found, length);
    return true;
  }

  const char* best = nullptr;
  for (std::uint16_t i = 0; i < listing.count; i++) {
    const char* const name = listing.names[i];
    if (listing.lengths[i] != length || !same_ignoring_case(name, path + start, length)) continue;
    if (best == nullptr || std::memcmp(name, best, length) < 0) best = name;
  }
  if (best == nullptr) return false;
  std::memcpy(path + start, best, length);
  return true;
}

// The directory of `path` into `directory` ("." for a bare name); returns
// where the name starts.
std::size_t split_directory(const char* path, char (&directory)[PATH_CAPACITY]) {
  std::size_t slash = std::strlen(path);
  while (slash > 0 && path[slash - 1] != '/') slash--;
  if (slash == 0) {
    directory[0] = '.';
    directory[1] = '\0';
  } else {
    std::memcpy(directory, path, slash);
    directory[slash] = '\0';
  }
  return slash;
}

// After the program has created `path`, its name joins the listing of its
// directory, whose new times are then the listing's.
void note_creation(const char* path) {
  char directory[PATH_CAPACITY];
  const std::size_t slash = split_directory(path, directory);
  if (!listing.valid || std::strcmp(listing.directory, directory) != 0) return;
  struct stat status;
  if (restart([&] { return platform_calls.stat(directory, &status); }) != 0 ||
      status.st_dev != listing.device || status.st_ino != listing.inode) {
    listing.valid = false;
    return;
  }
  const char* const name = path + slash;
  const std::size_t length = std::strlen(name);
  for (std::uint16_t i = 0; i < listing.count; i++) {
    if (listing.lengths[i] == length && std::memcmp(listing.names[i], name, length) == 0) {
      note_directory(directory, status);
      return;
    }
  }
  if (keep_name(name, length)) note_directory(directory, status);
}

// A file to create whose directory's kept listing still stands and holds no
// name equal to it without regard to case (the evaluators' time reports): it
// is created at once, and exclusively, so the look for its exact name and
// the look at what was opened are spared. Returns the descriptor, or -1 when
// the usual way must decide: no such listing, a name that matches, or a
// failed creation, also that of a name made since the listing was read.
int create_unlisted(const char* path, int flags) {
  char directory[PATH_CAPACITY];
  const std::size_t slash = split_directory(path, directory);
  if (!listing.valid || std::strcmp(listing.directory, directory) != 0) return -1;
  struct stat status;
  if (restart([&] { return platform_calls.stat(directory, &status); }) != 0 ||
      !listing_stands_for(directory, status))
    return -1;
  const char* const name = path + slash;
  const std::size_t length = std::strlen(name);
  for (std::uint16_t i = 0; i < listing.count; i++) {
    if (listing.lengths[i] == length && same_ignoring_case(listing.names[i], name, length)) return -1;
  }
  const int created = restart([&] { return platform_calls.open(path, flags | O_CREAT | O_EXCL, 0666); });
  if (created >= 0) note_creation(path);
  return created;
}

// Rewrites each component of `path` that is missing in its exact case into
// the entry of the same name ignoring case. Stops at the first component
// that matches nothing, or that cannot be looked at: opening then fails
// there with the system's own error, and a file to be created keeps the
// exact name it was given.
void match_case(char* path) {
  const std::size_t length = std::strlen(path);
  std::size_t start = 0;
  while (start < length) {
    if (path[start] == '/') {
      start++;
      continue;
    }
    std::size_t end = start;
    while (end < length && path[end] != '/') end++;
    const bool dots = (end - start == 1 && path[start] == '.') ||
                      (end - start == 2 && path[start] == '.' && path[start + 1] == '.');
    if (!dots) {
      const char separator = path[end];
      path[end] = '\0';
      struct stat status;
      const bool exists = restart([&] { return platform_calls.stat(path, &status); }) == 0;
      const bool missing = !exists && errno == ENOENT;
      path[end] = separator;
      if (missing && !match_component(path, start, end)) return;
      if (!exists && !missing) return;
    }
    start = end;
  }
}

// ENOENT from open means either the file or a directory on its way is
// missing; DOS tells them apart.
std::uint16_t missing_entry_error(const char* path) {
  char directory[PATH_CAPACITY];
  if (split_directory(path, directory) == 0) return ERROR_FILE_NOT_FOUND;
  struct stat status;
  if (restart([&] { return platform_calls.stat(directory, &status); }) == 0 &&
      S_ISDIR(status.st_mode)) {
    return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_PATH_NOT_FOUND;
}

// ---------------------------------------------------------------------------
// How a file opened for reading is fetched from
//
// An open to read (read-only, or read and write for a record file, which is
// only read) tries the file's first fetch at once as a pread at offset 0,
// and its answer stands for the look at what was opened that
// would cost a call of its own: a directory answers EISDIR; a pipe, FIFO,
// socket or terminal ESPIPE without giving up a byte, and then gets that
// look; a regular file or a seekable device gives its first bytes. The
// fetches of such a file go on by pread at the offset reached, so the
// kernel's own file position is never used, nor moved.
// ---------------------------------------------------------------------------

enum class Fetching : std::uint8_t {
  by_read,       // read() at the kernel's position: the zero of the table
  at_offset,     // pread at `offset`
  failed_first,  // the open's first fetch failed with `pending`, not yet reported
};

struct ReadState {
  Fetching how;
  std::uint16_t pending;
  off_t offset;
};

// Descriptors at or beyond the capacity are fetched by read(), as are those
// of files opened for writing; the table is set at each open and close.
constexpr int READ_STATE_CAPACITY = 64;
ReadState read_states[READ_STATE_CAPACITY];

ReadState* read_state_of(int handle) {
  return handle >= 0 && handle < READ_STATE_CAPACITY ? &read_states[handle] : nullptr;
}

// A regular file ignores O_NONBLOCK; anything else gets blocking reads and
// writes back, which the open needed only for itself.
void unblock_unless_regular(int handle, const struct stat* status) {
  if (status != nullptr && S_ISREG(status->st_mode)) return;
  const int status_flags = platform_calls.fcntl(handle, F_GETFL, 0);
  if (status_flags >= 0) platform_calls.fcntl(handle, F_SETFL, status_flags & ~O_NONBLOCK);
}

// The look at what was opened. Linux opens a directory read-only without
// complaint; DOS does not. A FIFO to read from is refused too: without a
// writer it would read as an empty file, with a silent one it would block
// for ever. Writing into a FIFO that has a reader stays possible (the open
// fails without one). Returns 0, or the error of a refusal, having closed
// the descriptor.
std::uint16_t look_at_opened(int opened, PlatformAccess access, bool* device) {
  struct stat status;
  const bool known = platform_calls.fstat(opened, &status) == 0;
  if (known &&
      (S_ISDIR(status.st_mode) || (S_ISFIFO(status.st_mode) && access != PlatformAccess::create_write))) {
    platform_calls.close(opened);
    return dos_error(EISDIR, access != PlatformAccess::read_only);
  }
  unblock_unless_regular(opened, known ? &status : nullptr);
  if (device != nullptr) *device = known && S_ISCHR(status.st_mode);
  return 0;
}

// The first fetch of a file just opened to be read, as a pread at 0.
// Returns 0 with first->made when it fetched, 0 without it when the file is
// to be read as before (the look already made, a failure kept pending), or
// the error of a refusal, having closed the descriptor.
std::uint16_t fetch_first(int opened, PlatformAccess access, PlatformFirstFetch* first) {
  ReadState& state = read_states[opened];
  const ssize_t got = restart([&] { return platform_calls.pread(opened, first->buffer, first->capacity, 0); });
  if (got >= 0) {
    state = {Fetching::at_offset, 0, got};
    first->count = static_cast<std::uint16_t>(got);
    first->made = true;
    return 0;
  }
  const int error = errno;
  if (error == EISDIR) {
    platform_calls.close(opened);
    return dos_error(EISDIR, access != PlatformAccess::read_only);
  }
  // Not seekable, or a seekable device that would block: nothing was taken,
  // and read() goes on from the start after the usual look.
  const std::uint16_t refused = look_at_opened(opened, access, nullptr);
  if (refused != 0) return refused;
  if (error != ESPIPE && error != EAGAIN) state = {Fetching::failed_first, dos_error(error, false), 0};
  return 0;
}

// A fetch by pread. A seekable device that would block gets blocking reads
// back, as the look at the open would have given it, and is asked again.
std::uint16_t read_at_offset(ReadState& state, int handle, std::uint8_t* buffer, std::uint16_t capacity,
                             std::uint16_t* count) {
  const auto fetch = [&] { return restart([&] { return platform_calls.pread(handle, buffer, capacity, state.offset); }); };
  ssize_t got = fetch();
  if (got < 0 && errno == EAGAIN) {
    struct stat status;
    unblock_unless_regular(handle, platform_calls.fstat(handle, &status) == 0 ? &status : nullptr);
    got = fetch();
  }
  if (got < 0) {
    *count = 0;
    return dos_error(errno, false);
  }
  state.offset += got;
  *count = static_cast<std::uint16_t>(got);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The calls
// ---------------------------------------------------------------------------

std::uint16_t platform_open(const char* name, PlatformAccess access, int* handle, bool* device,
                            PlatformFirstFetch* first) {
  if (name[0] == '\0' && access != PlatformAccess::read_write) {
    const int standard =
        access == PlatformAccess::read_only ? PLATFORM_STANDARD_INPUT : PLATFORM_STANDARD_OUTPUT;
    if (device != nullptr) {
      struct stat status;
      *device = platform_calls.fstat(standard, &status) == 0 && S_ISCHR(status.st_mode);
    }
    *handle = standard;
    return 0;
  }
  char path[PATH_CAPACITY];
  std::size_t length = 0;
  for (; length < NAME_CAPACITY && name[length] != '\0'; length++) {
    path[length] = name[length] == '\\' ? '/' : name[length];
  }
  path[length] = '\0';

  // O_NONBLOCK only for the open itself: a FIFO would otherwise block it
  // until a peer appears, which may be never.
  int flags = O_CLOEXEC | O_NONBLOCK;
  int create = 0;
  bool writing = true;
  switch (access) {
    case PlatformAccess::read_only:
      flags |= O_RDONLY;
      writing = false;
      break;
    case PlatformAccess::create_write:
      flags |= O_WRONLY | O_TRUNC;
      create = O_CREAT;
      break;
    case PlatformAccess::read_write:
      flags |= O_RDWR;
      break;
  }
  // A new regular file: not a device, and O_NONBLOCK means nothing to it.
  if (create != 0) {
    const int created = create_unlisted(path, flags);
    if (created >= 0) {
      if (ReadState* state = read_state_of(created)) *state = ReadState{};
      if (device != nullptr) *device = false;
      *handle = created;
      return 0;
    }
  }
  // The exact name first, and without creating it: when it opens, every
  // component exists in its exact case and matching would change nothing.
  // Only a missing entry is matched without regard to case, and only then
  // is a file to be written created.
  int opened = restart([&] { return platform_calls.open(path, flags, 0666); });
  if (opened < 0 && errno == ENOENT) {
    // A name without a directory is the missing entry itself.
    if (std::strchr(path, '/') == nullptr) match_component(path, 0, length);
    else match_case(path);
    opened = restart([&] { return platform_calls.open(path, flags | create, 0666); });
    if (opened >= 0 && create != 0) note_creation(path);
  }
  if (opened < 0) {
    const int error = errno;
    if (error == ENOENT) return missing_entry_error(path);
    return dos_error(error, writing);
  }
  if (ReadState* state = read_state_of(opened)) *state = ReadState{};
  if (first != nullptr && device == nullptr && access != PlatformAccess::create_write &&
      read_state_of(opened) != nullptr) {
    const std::uint16_t refused = fetch_first(opened, access, first);
    if (refused != 0) return refused;
    *handle = opened;
    return 0;
  }
  const std::uint16_t refused = look_at_opened(opened, access, device);
  if (refused != 0) return refused;
  *handle = opened;
  return 0;
}

std::uint16_t platform_read(int handle, std::uint8_t* buffer, std::uint16_t capacity,
                            std::uint16_t* count) {
  if (ReadState* state = read_state_of(handle)) {
    if (state->how == Fetching::at_offset) return read_at_offset(*state, handle, buffer, capacity, count);
    if (state->how == Fetching::failed_first) {
      state->how = Fetching::by_read;
      *count = 0;
      return state->pending;
    }
  }
  const ssize_t got = restart([&] { return platform_calls.read(handle, buffer, capacity); });
  if (got < 0) {
    *count = 0;
    return dos_error(errno, false);
  }
  *count = static_cast<std::uint16_t>(got);
  return 0;
}

// A regular file takes less than it was given only when it cannot grow (a
// full disk, the file-size limit with SIGXFSZ ignored): that is the DOS
// "short write", 101. A pipe, socket or terminal may take less for flow
// control, so there the rest is handed over again.
std::uint16_t platform_write(int handle, const std::uint8_t* bytes, std::uint16_t count,
                             bool device) {
  std::uint16_t done = 0;
  while (done < count) {
    const ssize_t put = restart([&] { return platform_calls.write(handle, bytes + done, count - done); });
    if (put < 0) return dos_error(errno, true);
    // A device that takes nothing would take nothing again: a short write
    // there is no error, so the rest is dropped.
    if (put == 0) return device ? 0 : ERROR_DISK_WRITE;
    done = static_cast<std::uint16_t>(done + put);
    if (done < count && !device) {
      struct stat status;
      if (platform_calls.fstat(handle, &status) != 0 || S_ISREG(status.st_mode)) {
        return ERROR_DISK_WRITE;
      }
    }
  }
  return 0;
}

// Linux releases the descriptor even when close fails, so it is never
// called twice.
std::uint16_t platform_close(int handle) {
  if (handle <= STDERR_FILENO) return 0;
  if (ReadState* state = read_state_of(handle)) *state = ReadState{};
  if (platform_calls.close(handle) != 0 && errno != EINTR) return dos_error(errno, true);
  return 0;
}

void platform_exit(int code) { ::_exit(code); }
