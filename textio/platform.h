// The border between textio and the operating system. Nothing else in the
// library calls the OS for files or for the end of the process.
//
// Every call goes through platform_calls, one table of function pointers, so
// that a test can put in a failing read or a short write where a real one is
// hard to provoke. The errno of a failure is turned into a DOS error number
// in this layer (one table, platform.cpp); callers only ever see that number.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct PlatformCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int handle, void* buffer, std::size_t count);
  ssize_t (*write)(int handle, const void* buffer, std::size_t count);
  int (*close)(int handle);
  int (*fstat)(int handle, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  ssize_t (*getdents)(int handle, void* buffer, std::size_t count);
  int (*fcntl)(int handle, int command, int argument);
  ssize_t (*pread)(int handle, void* buffer, std::size_t count, off_t offset);
};

// The real system calls; a test may replace entries and must put them back.
extern PlatformCalls platform_calls;
extern const PlatformCalls platform_system_calls;  // NOLINT(readability-identifier-naming) named after platform_calls, which it restores

// The descriptors the process starts with.
constexpr int PLATFORM_STANDARD_INPUT = 0;
constexpr int PLATFORM_STANDARD_OUTPUT = 1;

enum class PlatformAccess : std::uint8_t { read_only, create_write, read_write };

// Opens `name` (a NUL-ended name of at most NAME_CAPACITY bytes, as the
// program gave it) after turning "\" into "/" and matching missing name
// components without regard to case. Returns 0 and puts a descriptor into
// *handle, which the caller then owns and closes with platform_close; or
// returns the DOS error number and leaves *handle alone. A directory is never
// opened as a file (5), nor a FIFO for reading (5); a FIFO is opened for
// writing only when it has a reader (else 5), so no open ever waits.
//
// The empty name is the process's standard input (read_only) or standard
// output (create_write), as it is: nothing is opened, and closing it with
// platform_close leaves it open. For read_write it names no file (2).
//
// When `device` is given, it is set to whether the file is a character
// device (a terminal, /dev/null; a pipe or a regular file is not one). This
// is the one place that tells.
//
// When `first` is given to a read_only or read_write open of a named file
// (and `device` is not), the open makes the file's first fetch of at most
// first->capacity bytes into first->buffer, which platform_read would have
// made: first->made says whether it did, and then
// first->count holds its bytes (0: the file is empty). A failed first fetch
// is not the open's failure: the open succeeds, made stays false, and the
// next platform_read of the descriptor reports it.
struct PlatformFirstFetch {
  std::uint8_t* buffer;
  std::uint16_t capacity;
  std::uint16_t count;
  bool made;
};
std::uint16_t platform_open(const char* name, PlatformAccess access, int* handle,
                            bool* device = nullptr, PlatformFirstFetch* first = nullptr);

// One fetch of at most `capacity` bytes, the next after those already
// fetched (also by the open). Returns 0 with *count set (0 is the end of the
// file), or the DOS error number with *count 0.
std::uint16_t platform_read(int handle, std::uint8_t* buffer, std::uint16_t capacity,
                            std::uint16_t* count);

// Hands all `count` bytes to the file. Returns 0, 101 when the file took only
// part of them (a full disk, or the file-size limit), or the DOS error number
// of a failure. On a device a short write is not an error: what it takes in
// part is handed over again, and when it takes nothing at all the rest is
// dropped and 0 returned.
std::uint16_t platform_write(int handle, const std::uint8_t* bytes, std::uint16_t count,
                             bool device);

// Releases the descriptor; the standard descriptors 0 to 2 stay open for the
// rest of the process. Returns 0 or the DOS error number.
std::uint16_t platform_close(int handle);

// Ends the process at once with `code`: no atexit handlers, no stdio.
[[noreturn]] void platform_exit(int code);
