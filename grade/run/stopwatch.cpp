// The stopwatch record <TASK><c>.STP that the evaluator reads: the CPU time
// in tenths and how the run ended.
#include "fdio.h"
#include "run/run.h"

std::int32_t tenths_rounded_up(std::int64_t cpu_us) {
  std::int64_t tenths = (cpu_us + 99999) / 100000;
  return tenths > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(tenths);
}

std::int32_t stopwatch_status(const BoxResult& box) {
  if (box.stopped != Stop::none) return -1;
  return box.exited ? box.exit_code : 256 + box.signal;
}

// Two signed 32-bit records, least significant byte first: time, status.
bool write_stopwatch(const std::string& path, std::int32_t time, std::int32_t status) {
  std::string bytes;
  for (std::int32_t v : {time, status}) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((u >> (8 * b)) & 0xFF);
  }
  return write_whole(path, bytes);
}

