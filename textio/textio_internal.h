// What the files of textio share and the programs do not see.
#pragma once

#include <cstdint>

#include "textio.h"

// ---------------------------------------------------------------------------
// The latch (latch.cpp). set_latch is the only writer besides io_result.
// ---------------------------------------------------------------------------

// The latch itself, read on every operation and so read in line; written
// only by set_latch and io_result.
extern std::uint16_t io_error_latch;
inline std::uint16_t latch_value() { return io_error_latch; }
void set_latch(std::uint16_t number);

// ---------------------------------------------------------------------------
// Slow paths of the TextFile buffer (read.cpp, write.cpp)
// ---------------------------------------------------------------------------

constexpr int END_OF_INPUT = -1;  // no byte: end of the file, or a failed fetch
constexpr std::uint8_t END_OF_FILE_MARK = 0x1A;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t BLANK = 0x20;

// Fetches the next block into an empty buffer; the next byte, or END_OF_INPUT.
int refill(TextFile& file);

// The next byte without consuming it, or END_OF_INPUT.
inline int peek_byte(TextFile& file) {
  return file.position < file.count ? file.buffer[file.position] : refill(file);
}

// Hands the buffer to the file and empties it, failure or not.
void write_out(TextFile& file);

// The start and the end of every writing operation: begin_write says whether
// the operation may go ahead (and sets 105 when the file is not open for
// writing); end_write writes out a device's buffer.
bool begin_write(TextFile& file);
void end_write(TextFile& file);
// Puts bytes into the buffer, writing it out whenever it fills; stops early
// when a write-out fails.
void put_bytes(TextFile& file, const char* bytes, std::uint32_t count);
void put_blanks(TextFile& file, std::int32_t count);
// Width minus length blanks when that is positive, then the bytes.
void put_field(TextFile& file, const char* bytes, std::uint32_t length, std::int16_t width);

// ---------------------------------------------------------------------------
// The number syntax (number.cpp)
// ---------------------------------------------------------------------------

struct NumberScan {
  std::int32_t value;  // 0 unless valid
  bool valid;
  std::uint16_t stop;  // invalid: index of the offending byte, or length when too short
};

NumberScan scan_number(const char* bytes, std::uint16_t length);

// ---------------------------------------------------------------------------
// The command line (arguments.cpp), kept by start_program for argument()
// ---------------------------------------------------------------------------

void keep_command_line(int argc, char** argv);

// ---------------------------------------------------------------------------
// Names (open_close.cpp)
// ---------------------------------------------------------------------------

// Copies a name cut to NAME_CAPACITY bytes into a NUL-ended field.
void take_name(char (&field)[NAME_CAPACITY + 1], const Text& name);
