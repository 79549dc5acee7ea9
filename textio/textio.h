// textio: the text-file library of the grading kit.
//
// Every program of the kit reads and writes through this library, in one of
// two ways:
//   - unchecked (the solutions): a failure only sets the I/O error latch; from
//     then on every text read gives 0 or nothing and every text write is
//     dropped, and the program still ends normally;
//   - checked (the evaluators): check_io() after each step turns a set latch
//     into the run-time stop, whose exit code is the error number.
//
// Byte rules of a TextFile (no character-set translation either way):
//   - a blank is any byte 00h..20h except 1Ah;
//   - 1Ah is the end-of-file mark: no read ever moves past it;
//   - every byte above 20h can be part of a number token;
//   - reading, a line ends at CR (or CR LF); an LF alone is just a blank;
//   - writing, a line end is CR LF.
//
// Number syntax (read_number and parse_integer): an optional sign, then
// decimal digits or "$" and hex digits, using the whole token. Decimal must
// fit in 32 bits signed; hex is a 32-bit pattern read as signed ("$FFFFFFFF"
// is -1) and "-" negates it.
//
// On Linux the platform layer (platform.cpp) also:
//   - turns every "\" of a file name into "/" before opening it;
//   - matches a name component without regard to ASCII case when the exact
//     one does not exist (the exact name always wins);
//   - maps errno onto the DOS error numbers below (one table, platform.cpp);
//   - counts a write that a regular file takes only in part as the full disk
//     (101); a pipe or a terminal that takes part gets the rest again.
// A program that wants 101 rather than death at the file-size limit ignores
// SIGXFSZ itself; the library leaves signals alone.
//
// Nothing here allocates memory; every buffer has a fixed capacity.
#pragma once

#include <cstdint>
#include <source_location>

// ---------------------------------------------------------------------------
// Capacities and error numbers
// ---------------------------------------------------------------------------

constexpr std::uint16_t TEXT_CAPACITY = 255;    // bytes of a Text
constexpr std::uint16_t NAME_CAPACITY = 79;     // bytes of a file name used
constexpr std::uint16_t BUFFER_CAPACITY = 128;  // bytes of a TextFile buffer
// Room around the 128 bytes of a block: the numbers of a block are read in
// 16-byte looks, so up to 16 bytes of a line that the block end cuts are
// kept before the next block, and a look near the end may see 16 bytes past
// it, which it does not take.
constexpr std::uint16_t CARRY_CAPACITY = 16;
constexpr std::uint16_t LOOK_CAPACITY = 16;
constexpr std::uint16_t TOKEN_CAPACITY = 32;    // bytes of one number token

constexpr std::uint16_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint16_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint16_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint16_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint16_t ERROR_DISK_READ = 100;
constexpr std::uint16_t ERROR_DISK_WRITE = 101;
constexpr std::uint16_t ERROR_FILE_NOT_OPEN = 103;
constexpr std::uint16_t ERROR_NOT_OPEN_FOR_INPUT = 104;
constexpr std::uint16_t ERROR_NOT_OPEN_FOR_OUTPUT = 105;
constexpr std::uint16_t ERROR_INVALID_NUMBER = 106;

// ---------------------------------------------------------------------------
// Text: a byte string of at most 255 bytes. Joining cuts at the capacity.
// ---------------------------------------------------------------------------

struct Text {
  std::uint8_t length;
  char bytes[TEXT_CAPACITY];
};

Text text_of(const char* c_string);          // cut to TEXT_CAPACITY
void append_text(Text& to, const Text& tail);
void append_text(Text& to, const char* tail);
void append_char(Text& to, char byte);

// ---------------------------------------------------------------------------
// TextFile
// ---------------------------------------------------------------------------

enum class FileMode : std::uint8_t { closed, reading, writing };

struct TextFile {
  char name[NAME_CAPACITY + 1];  // as given, cut to 79 bytes, NUL-ended
  FileMode mode;
  int handle;
  bool device;                    // written out after every write operation
  bool at_end;                    // reading: a fetch delivered nothing
  std::uint16_t position;         // next byte of buffer
  std::uint16_t count;            // reading: valid bytes in buffer, a block and what was kept before it
  std::uint8_t buffer[CARRY_CAPACITY + BUFFER_CAPACITY + LOOK_CAPACITY];
};

// Standard output, open for writing from the start of the program. Its
// device flag is set by start_program when it is a character device.
extern TextFile standard_output;

// Must be the first call of every program: keeps the command line for
// argument() and sets the device flag of standard_output.
void start_program(int argc, char** argv);

// Opening and closing are carried out whatever the latch holds. A failed
// open sets the latch to the file system's number (2, 3, 4, 5, ...) and
// leaves the file closed; a successful one leaves the latch unchanged. An
// empty name is standard input (open_read) or standard output (open_write);
// closing such a file leaves the process's descriptor open. Opening a file
// that is still open closes it first, as close does.
void open_read(TextFile& file, const Text& name);
void open_write(TextFile& file, const Text& name);  // create or truncate
// Writes out the buffer of a file open for writing, then closes it even if
// that write failed. On a file that is not open: latch 103.
void close(TextFile& file);

// Reading. While the latch is set: read_number gives 0, seek_line_end gives
// true, read_line_end consumes nothing. On a file not open for reading they
// set the latch to 104.
//
// read_number skips blanks (line ends included), takes a token of at most 32
// bytes above 20h and converts it; an end of file or 1Ah before any token
// gives 0 with no error; a malformed token is consumed and sets latch 106.
// A fetch that fails sets the latch, counts as the end of the file, and a
// token it cut short gives 0.
std::int32_t read_number(TextFile& file);
// `count` numbers into values, as `count` calls of read_number would read
// them, with the latch looked at once per call as there. Returns how many
// were read before the latch was set; from there on the values are 0.
std::uint16_t read_numbers(TextFile& file, std::int32_t* values, std::uint16_t count);
// `lines` lines of `per_line` numbers, each read as a program reads a line:
// per_line calls of read_number, then read_line_end. Returns the lines read
// before the latch was set; from there on the values are 0.
std::uint16_t read_lines(TextFile& file, std::int32_t* values, std::uint16_t per_line,
                         std::uint16_t lines);
// Skips up to and including the next CR, and an LF right after it. Stops
// without error at 1Ah (left unread) or at the end of the file.
void read_line_end(TextFile& file);
// Skips blanks other than CR; true at CR, 1Ah or the end of the file, false
// at a byte above 20h. The deciding byte is not consumed.
bool seek_line_end(TextFile& file);

// Writing. While the latch is set every write does nothing. On a file not
// open for writing they set the latch to 105. A width larger than the text
// puts width minus length blanks first; the text is never cut.
//
// The buffer goes to the file when full and at close; on a character device
// also after every write operation. A short write sets latch 101 (not on a
// device), a failed one the file system's number.
void write_number(TextFile& file, std::int32_t value, std::int16_t width);
void write_text(TextFile& file, const Text& text, std::int16_t width);
void write_text(TextFile& file, const char* text, std::int16_t width);
void write_char(TextFile& file, char byte, std::int16_t width);
void write_line_end(TextFile& file);
// A line of two numbers: as write_number(first, 0), write_char(' ', 0),
// write_number(second, 0) and write_line_end write it, in one call.
void write_line_of_two(TextFile& file, std::int32_t first, std::int32_t second);
// Fixed point with `decimals` (0..18; more counts as 18) digits after the
// point, halves rounded away from zero on the value's 18 most significant
// decimal digits, so 0.125 with 2 decimals is 0.13. A negative value keeps
// its "-" even when it rounds to zero (-0.0 is not negative). A negative
// `decimals` counts as 0. Any magnitude follows the same rule, so beyond the
// 18 digits come zeros up to the point (1e36 is 1000000000000000040...0).
// NaN is written "NaN", the infinities "Inf" and "-Inf", in the same field.
void write_fixed(TextFile& file, double value, std::int16_t width, std::int16_t decimals);

// ---------------------------------------------------------------------------
// The I/O error latch and the end of a program
// ---------------------------------------------------------------------------

// Returns the latch and clears it. The only way the latch becomes 0 again.
std::uint16_t io_result();

// The normal end: writes out and closes standard output, then exits with
// exit_code. Files the program opened itself are left as they are.
[[noreturn]] void halt(int exit_code);

// If the latch is set, the run-time stop with that number, named after the
// caller's source location. Does not change the latch.
void check_io(std::source_location where = std::source_location::current());

// Writes out and closes standard output, writes
// "Runtime error NNN at <file>:<line>." CR LF straight to it, and exits with
// code `number`. Open files are neither written out nor closed. <file> is the
// path relative to the source tree; a number above 999 keeps all its digits.
[[noreturn]] void run_time_stop(std::uint16_t number,
                                std::source_location where = std::source_location::current());

// ---------------------------------------------------------------------------
// RecordFile: fixed-size records of raw bytes, least significant byte first.
// Its operations are carried out whatever the latch holds; a new failure
// replaces the latch.
// ---------------------------------------------------------------------------

constexpr std::uint16_t RECORD_CAPACITY = 4;  // bytes of the largest record

struct RecordFile {
  char name[NAME_CAPACITY + 1];
  bool open;
  int handle;
  std::uint16_t record_size;  // 1..RECORD_CAPACITY
  std::uint8_t fetched[RECORD_CAPACITY];  // what the open's fetch gave of the first record
  std::uint16_t fetched_count;            // and not yet read
};

// Opens an existing file with read and write access, so a file that may not
// be written gives 5.
void open_read(RecordFile& file, const Text& name, std::uint16_t record_size);
// The next record as a signed 32-bit value (a record size below 4 gives a
// signed integer of that many bytes; a size outside 1..RECORD_CAPACITY is
// brought into that range at open). A short record (the end of the file)
// sets latch 100; not open, 103. The result is 0 then.
std::int32_t read_record(RecordFile& file);
void close(RecordFile& file);  // not open: latch 103

// ---------------------------------------------------------------------------
// Command-line arguments
// ---------------------------------------------------------------------------

// Argument n (1 or more) as the system delivered it (argv, not split again;
// cut to TEXT_CAPACITY), or the empty text; argument 0 is the empty text too.
Text argument(std::uint16_t n);

struct ParsedInteger {
  std::int32_t value;      // 0 on failure
  std::uint16_t position;  // 0 on success, else the 1-based failing place
};

// Skips leading spaces (20h only), then converts the rest by the number
// syntax; all of it must be used. An empty text gives position 1, a text that
// ends too early its length plus 1, a number out of range the place of the
// digit that takes it out. The latch is not touched.
ParsedInteger parse_integer(const Text& text);
