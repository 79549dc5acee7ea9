// bench_floor: the I/O floor of one of the kit's programs. It makes the
// opens, reads, preads, writes and closes that the program made on its
// files, with the same flags, sizes and offsets, in the same order, and
// computes nothing; what a program costs beyond it is its own work. Built
// and linked like the four programs.
//
//   bench_floor STEP...
//
// Each step names a descriptor as the program had it (fd), which this
// program maps onto its own:
//   o<fd>=r:<path>     open read-only          (r+ read-write, w create or truncate)
//   r<fd>=<size>*<n>   n reads of up to size bytes
//   p<fd>=<size>*<n>@<offset>
//                      n preads of up to size bytes, the first at offset,
//                      each next one size bytes on
//   w<fd>=<size>*<n>   n writes of size blanks
//   c<fd>              close
// bench/floor.sh writes the steps from a trace of the program.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int DESCRIPTOR_CAPACITY = 64;
constexpr long BLOCK_CAPACITY = 4096;  // the largest read or write of a step

int descriptors[DESCRIPTOR_CAPACITY];
char block[BLOCK_CAPACITY];

[[noreturn]] void fail(const char* step) {
  static const char head[] = "bench_floor: fatal: unable to carry out ";
  (void)!write(STDERR_FILENO, head, sizeof head - 1);
  (void)!write(STDERR_FILENO, step, std::strlen(step));
  (void)!write(STDERR_FILENO, "\n", 1);
  _exit(111);
}

// The number at *text, which must be followed by `end`; moves past both.
long take_number(const char*& text, char end, const char* step) {
  char* after = nullptr;
  const long value = std::strtol(text, &after, 10);
  if (after == text || *after != end) fail(step);
  text = after + 1;
  return value;
}

void carry_out(const char* step) {
  const char kind = step[0];
  const char* text = step + 1;
  const long fd = take_number(text, kind == 'c' ? '\0' : '=', step);
  if (fd < 0 || fd >= DESCRIPTOR_CAPACITY) fail(step);
  if (kind == 'o') {
    int flags = O_RDONLY;
    if (std::strncmp(text, "r+:", 3) == 0) flags = O_RDWR, text += 3;
    else if (std::strncmp(text, "w:", 2) == 0) flags = O_WRONLY | O_CREAT | O_TRUNC, text += 2;
    else if (std::strncmp(text, "r:", 2) == 0) text += 2;
    else fail(step);
    descriptors[fd] = open(text, flags | O_CLOEXEC, 0666);
    if (descriptors[fd] < 0) fail(step);
  } else if (kind == 'c') {
    close(descriptors[fd]);
  } else if (kind == 'p') {
    const long size = take_number(text, '*', step);
    const long count = take_number(text, '@', step);
    const long offset = take_number(text, '\0', step);
    if (size < 0 || size > BLOCK_CAPACITY || offset < 0) fail(step);
    for (long i = 0; i < count; ++i) {
      if (pread(descriptors[fd], block, static_cast<std::size_t>(size), offset + i * size) < 0) fail(step);
    }
  } else if (kind == 'r' || kind == 'w') {
    const long size = take_number(text, '*', step);
    const long count = take_number(text, '\0', step);
    if (size < 0 || size > BLOCK_CAPACITY) fail(step);
    for (long i = 0; i < count; ++i) {
      const ssize_t done = kind == 'r' ? read(descriptors[fd], block, static_cast<std::size_t>(size))
                                       : write(descriptors[fd], block, static_cast<std::size_t>(size));
      if (done < 0) fail(step);
    }
  } else {
    fail(step);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::memset(block, ' ', sizeof block);
  for (int fd = 0; fd < DESCRIPTOR_CAPACITY; ++fd) descriptors[fd] = fd;
  for (int i = 1; i < argc; ++i) carry_out(argv[i]);
  _exit(0);
}
