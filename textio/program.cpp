// The start and the end of a program: start_program, standard output, halt,
// and the run-time stop that check_io makes of a set latch.
#include <cstring>

#include "platform.h"
#include "textio_internal.h"

namespace {

constexpr std::uint16_t MESSAGE_CAPACITY = 512;

// Appends at most what still fits; the message is cut, never overrun.
void add(char* message, std::uint16_t& length, const char* bytes, std::size_t count) {
  const std::size_t room = static_cast<std::size_t>(MESSAGE_CAPACITY - length);
  if (count > room) count = room;
  std::memcpy(message + length, bytes, count);
  length = static_cast<std::uint16_t>(length + count);
}

void add_decimal(char* message, std::uint16_t& length, std::uint32_t value, int least_digits) {
  char digits[10];
  int count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < least_digits) digits[sizeof digits - 1 - count++] = '0';
  add(message, length, digits + sizeof digits - count, static_cast<std::size_t>(count));
}

}  // namespace

// Its buffer is static, set up before main: writing to it never allocates.
TextFile standard_output = {"", FileMode::writing, PLATFORM_STANDARD_OUTPUT, false, false, 0, 0, {}};

void start_program(int argc, char** argv) {
  keep_command_line(argc, argv);
  // The empty name always opens: it is the standard output the process has.
  platform_open("", PlatformAccess::create_write, &standard_output.handle, &standard_output.device);
}

void halt(int exit_code) {
  if (standard_output.mode != FileMode::closed) close(standard_output);
  platform_exit(exit_code);
}

void check_io(std::source_location where) {
  const std::uint16_t number = latch_value();
  if (number != 0) run_time_stop(number, where);
}

// The line goes out in one write of its own, after whatever standard output
// held, so it is always the last thing the program printed. An error number
// above 999 keeps all its digits.
void run_time_stop(std::uint16_t number, std::source_location where) {
  if (standard_output.mode != FileMode::closed) close(standard_output);
  char message[MESSAGE_CAPACITY];
  std::uint16_t length = 0;
  add(message, length, "Runtime error ", 14);
  add_decimal(message, length, number, 3);
  add(message, length, " at ", 4);
  add(message, length, where.file_name(), std::strlen(where.file_name()));
  add(message, length, ":", 1);
  add_decimal(message, length, where.line(), 1);
  if (length > MESSAGE_CAPACITY - 3) length = MESSAGE_CAPACITY - 3;
  add(message, length, ".\r\n", 3);
  platform_write(PLATFORM_STANDARD_OUTPUT, reinterpret_cast<const std::uint8_t*>(message), length, true);
  platform_exit(number);
}
