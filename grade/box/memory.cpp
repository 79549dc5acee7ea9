// The machine's memory that boxes may take: what the kernel reckons
// available without swapping (MemAvailable of /proc/meminfo).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "box/box.h"

std::int64_t available_memory() {
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string text;
  int e = read_all(fd, &text, 16384);
  close(fd);
  if (e) return -1;
  std::size_t at = text.find("MemAvailable:");
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + std::strlen("MemAvailable:"), nullptr, 10) * 1024;
}
