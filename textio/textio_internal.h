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

// Whether the block reads of lines may use the processor's byte shuffle and
// bit clearing (SSSE3 and BMI1): -1 until the processor is asked, then 1 or
// 0. A test sets 0 to check the way every x86-64 processor has.
extern std::int8_t byte_shuffle;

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

constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;

// The value of the decimal digits in the top `digits` bytes (1..8) of
// `word`, the first digit the lowest of them; the bytes below do not count.
// Pairs, fours and eights of digits are joined by multiplying, so a number
// costs no step per digit.
inline std::int32_t decimal_word_value(std::uint64_t word, unsigned digits) {
  std::uint64_t joined = word & (~std::uint64_t{0} << (64 - 8 * digits)) & (0x0F * EVERY_BYTE);
  joined = (joined * (10 * 256 + 1)) >> 8;
  joined = ((joined & 0x00FF00FF00FF00FFu) * (100 * 65536 + 1)) >> 16;
  joined = ((joined & 0x0000FFFF0000FFFFu) * ((10000ull << 32) + 1)) >> 32;
  return static_cast<std::int32_t>(joined);
}

// ---------------------------------------------------------------------------
// The command line (arguments.cpp), kept by start_program for argument()
// ---------------------------------------------------------------------------

void keep_command_line(int argc, char** argv);

// ---------------------------------------------------------------------------
// Names (open_close.cpp)
// ---------------------------------------------------------------------------

// Copies a name cut to NAME_CAPACITY bytes into a NUL-ended field.
void take_name(char (&field)[NAME_CAPACITY + 1], const Text& name);
