// Reading a TextFile: numbers, line ends, and the refill of the buffer.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// The C library's header of processor features is C that GCC reads in C++
// and clang does not (its _Bool), so clang builds ask the processor.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define TEXTIO_LIBRARY_FEATURES 1
#include <sys/platform/x86.h>
#else
#include <cpuid.h>
#endif
#include <tmmintrin.h>
#define TEXTIO_BYTE_SHUFFLE 1
#endif

#include "platform.h"
#include "textio_internal.h"

constexpr unsigned WORD_DIGITS = 8;  // the most digits one word of the buffer holds

std::int8_t byte_shuffle = -1;

// A fetch that fails counts as the end of the file after it has set the
// latch; the end, once met, is not fetched again.
int refill(TextFile& file) {
  file.position = 0;
  file.count = 0;
  if (file.at_end) return END_OF_INPUT;
  std::uint16_t count = 0;
  const std::uint16_t error = platform_read(file.handle, file.buffer, BUFFER_CAPACITY, &count);
  if (error != 0) set_latch(error);
  if (count == 0) {
    file.at_end = true;
    return END_OF_INPUT;
  }
  file.count = count;
  return file.buffer[0];
}

static bool begin_read(TextFile& file) {
  if (latch_value() != 0) return false;
  if (file.mode != FileMode::reading) {
    set_latch(ERROR_NOT_OPEN_FOR_INPUT);
    return false;
  }
  return true;
}

static bool is_blank(int byte) { return byte >= 0 && byte <= BLANK && byte != END_OF_FILE_MARK; }

// A token of one to nine decimal digits is its value, which cannot leave 32
// bits; any other goes through the whole number syntax.
static std::int32_t convert_token(const char* bytes, std::uint16_t length) {
  if (length <= 9) {
    std::uint32_t value = 0;
    std::uint16_t i = 0;
    for (; i < length; i++) {
      const std::uint32_t digit = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) - '0';
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    if (i == length && length > 0) return static_cast<std::int32_t>(value);
  }
  const NumberScan scan = scan_number(bytes, length);
  if (!scan.valid) set_latch(ERROR_INVALID_NUMBER);
  return scan.value;
}

// A token that is not a few decimal digits ending inside the buffer; its
// first byte is the next one of the buffer. It is read in place when the
// buffer holds all of it, else copied out across the refill. Out of line,
// so that read_number's usual way saves no registers for it.
[[gnu::noinline]] static std::int32_t read_token(TextFile& file) {
  const std::uint8_t* const first = file.buffer + file.position;
  const std::uint8_t* const end = file.buffer + file.count;
  const std::uint8_t* const token_end = end - first < TOKEN_CAPACITY ? end : first + TOKEN_CAPACITY;
  const std::uint8_t* at = first + 1;
  while (at < token_end && *at > BLANK) at++;
  auto length = static_cast<std::uint16_t>(at - first);
  file.position = static_cast<std::uint16_t>(at - file.buffer);
  const char* const start = reinterpret_cast<const char*>(first);
  if (at == end && length < TOKEN_CAPACITY) {
    char token[TOKEN_CAPACITY];
    for (std::uint16_t i = 0; i < length; i++) token[i] = start[i];
    while (length < TOKEN_CAPACITY) {
      const int byte = peek_byte(file);
      if (byte <= BLANK) break;
      token[length++] = static_cast<char>(byte);
      file.position++;
    }
    if (latch_value() != 0) return 0;  // a fetch failed under the token
    return convert_token(token, length);
  }
  return convert_token(start, length);
}

// A decimal token that the end of the buffer cuts, from the file's place:
// the bytes there (fewer than 32), then those that begin the next fetches,
// up to 32 in all. `value` holds the number of the bytes so far when they
// are at most nine digits (`decimal`), and the digits that follow go on
// with it, so the usual number needs no second look; any other token is
// gathered and converted whole.
[[gnu::noinline]] static std::int32_t read_cut_decimal(TextFile& file, std::uint32_t value, bool decimal) {
  auto length = static_cast<std::uint16_t>(file.count - file.position);
  char room[2 * TOKEN_CAPACITY];
  char* const token = room + TOKEN_CAPACITY;
  if (file.count >= TOKEN_CAPACITY) {  // the last 32 bytes, which end with the token's
    std::memcpy(token + length - TOKEN_CAPACITY, file.buffer + file.count - TOKEN_CAPACITY, TOKEN_CAPACITY);
  } else {
    for (std::uint16_t i = 0; i < length; i++) token[i] = static_cast<char>(file.buffer[file.position + i]);
  }
  file.position = file.count;
  while (length < TOKEN_CAPACITY) {
    const int byte = peek_byte(file);
    if (byte <= BLANK) break;
    token[length++] = static_cast<char>(byte);
    file.position++;
    const auto digit = static_cast<std::uint32_t>(byte) - '0';
    decimal = decimal && digit <= 9 && length <= 9;
    value = value * 10 + digit;
  }
  if (latch_value() != 0) return 0;  // a fetch failed under the token
  if (decimal) return static_cast<std::int32_t>(value);
  return convert_token(token, length);
}

// The general way of read_number, for whatever take_short_decimal leaves:
// blanks across a refill, the end of the file, a long or signed token. The
// usual token, a few decimal digits that end inside the buffer, is converted
// as it is passed; nine digits cannot leave 32 bits. Any other token goes to
// read_token.
[[gnu::noinline]] static std::int32_t read_number_slowly(TextFile& file) {
  int byte;
  for (;;) {
    const std::uint8_t* at = file.buffer + file.position;
    const std::uint8_t* const end = file.buffer + file.count;
    while (at < end && is_blank(*at)) at++;
    file.position = static_cast<std::uint16_t>(at - file.buffer);
    byte = peek_byte(file);
    if (!is_blank(byte)) break;
  }
  if (byte <= BLANK) return 0;  // the end of the file or the mark: not an error

  // peek_byte gave a byte of the buffer, so the token starts inside it.
  const std::uint8_t* const first = file.buffer + file.position;
  const std::uint8_t* const end = file.buffer + file.count;
  const std::uint8_t* const decimal_end = end - first < 10 ? end : first + 10;
  const std::uint8_t* at = first;
  std::uint32_t value = 0;
  for (; at < decimal_end; at++) {
    const std::uint32_t digit = static_cast<std::uint32_t>(*at) - '0';
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (at != first && at - first <= 9 && at < end && *at <= BLANK) {
    file.position = static_cast<std::uint16_t>(at - file.buffer);
    return static_cast<std::int32_t>(value);
  }
  if (at == end && end - first < TOKEN_CAPACITY) return read_cut_decimal(file, value, at - first <= 9);
  return read_token(file);
}

// The usual number of a line: blanks, then one to seven decimal digits
// followed, inside the buffer, by a blank or the mark. The eight bytes from
// the first digit are looked at as one word, so the digits are found and
// converted without a step per byte; the word may reach past the end of the
// buffer's bytes (into its room behind them), but the byte that ends the
// digits must lie before it. On success *at is past the digits, and past a
// space after them (a CR or the mark stays, as every other read wants it);
// on failure past the blanks only,
// and the general way decides. The caller keeps the place in `at` and gives
// it back to the file before anything else reads it.
static inline bool take_short_decimal(const std::uint8_t*& at, const std::uint8_t* end,
                                      std::int32_t* value) {
  while (at < end && is_blank(*at)) at++;
  const std::ptrdiff_t left = end - at;
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);  // the first byte is the lowest
  // A byte is a digit when its high half is 3 and adding 6 leaves it 3. The
  // carry of a byte from FAh up reaches only the bytes after it, past the
  // first that is not a digit, which are not looked at.
  const std::uint64_t high_halves = 0xF0 * EVERY_BYTE;
  const std::uint64_t halves = (word & high_halves) | (((word + 6 * EVERY_BYTE) & high_halves) >> 4);
  const std::uint64_t not_digits = halves ^ (0x33 * EVERY_BYTE);
  if (not_digits == 0) return false;  // eight digits or more
  const unsigned digits = static_cast<unsigned>(__builtin_ctzll(not_digits)) / 8;
  if (digits == 0 || digits >= left) return false;
  const std::uint8_t after = at[digits];
  if (after > BLANK) return false;
  *value = decimal_word_value(word << (64 - 8 * digits), digits);
  at += digits + (after == BLANK);
  return true;
}

#if defined(__SSE2__)
// The values of two numbers of one to eight digits at once, each given as
// decimal_word_value takes it but with the bytes below its digits 0: the
// same joining of pairs, fours and eights, done for both in one register.
static inline void decimal_word_values(std::uint64_t first, std::uint64_t second, std::int32_t* values) {
  const __m128i digits = _mm_and_si128(_mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first)),
                                       _mm_set1_epi8(0x0F));
  // In each pair, fours and eights the lower part holds the earlier digits.
  const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
                                      _mm_srli_epi16(digits, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(100 | 1 << 16));
  const __m128i eights = _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi64x(10000)), _mm_srli_epi64(fours, 32));
  values[0] = _mm_cvtsi128_si32(eights);
  values[1] = _mm_cvtsi128_si32(_mm_srli_si128(eights, 8));
}

// Bit k set when byte k of the 16 at `at` is a decimal digit.
static inline unsigned digit_bits(const std::uint8_t* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets)));
}

// Bit k set when byte k of the 16 at `at` is a blank other than CR (a byte
// up to 20h but CR and the mark).
static inline unsigned blank_bits(const std::uint8_t* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i blank = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(BLANK)), bytes);
  const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(CARRIAGE_RETURN)),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(END_OF_FILE_MARK)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(stops, blank)));
}

// One bit per byte of what the buffer holds from a place on: bit k of
// chunk k / 16 stands for byte k. Found for the whole block at once, the
// places of its lines and numbers follow from the bits with one step each,
// so no line or number waits for the reading of the one before it to know
// where it starts. Four chunks past the bytes stay 0, so that a look of
// eight bytes at any bit reads no further than the table.
constexpr unsigned BLOCK_CHUNKS = (CARRY_CAPACITY + BUFFER_CAPACITY) / 16;
struct ByteBits {
  std::uint16_t chunk[BLOCK_CHUNKS + 4];
};

// The bits from bit `place` on, the lowest first; 57 at least are real.
static inline std::uint64_t bits_from(const ByteBits& bits, unsigned place) {
  std::uint64_t window;
  std::memcpy(&window, reinterpret_cast<const std::uint8_t*>(bits.chunk) + place / 8, sizeof window);
  return window >> (place % 8);
}

// The LFs of the bytes from `at` to `end`, at most a block and what was kept.
static inline void find_line_feeds(const std::uint8_t* at, const std::uint8_t* end, ByteBits& feeds) {
  const auto left = static_cast<unsigned>(end - at);
  std::memset(feeds.chunk, 0, sizeof feeds.chunk);
  for (unsigned k = 0; k * 16 < left; k++) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    feeds.chunk[k] = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(LINE_FEED))));
  }
  if (left % 16 != 0) feeds.chunk[left / 16] &= static_cast<std::uint16_t>((1u << (left % 16)) - 1);
}

#endif

// Whether the bytes from `at` to `end`, at most CARRY_CAPACITY, are cut
// short by the end of the buffer's bytes so that the reading must fetch
// before it decides anything: a fetch there then comes where the byte-wise
// reading would make it, and nothing it would have done before it is left
// undone. A number (`at` past its blanks) is cut when all the bytes left are
// digits. A line, from its first byte, is cut when it has no mark, no CR
// but as its last byte, and only digits and blanks, none of them a run of
// ten digits or more, which could be a number out of range: every number of
// it is then whole and valid or needs the fetch, and its line end needs it
// anyway (a CR last, for the LF that may follow it).
static inline bool number_is_cut(const std::uint8_t* at, const std::uint8_t* end) {
#if defined(__SSE2__)
  const std::ptrdiff_t left = end - at;
  if (left > CARRY_CAPACITY) return false;
  const unsigned kept = (1u << left) - 1;
  return (digit_bits(at) & kept) == kept;
#else
  (void)at;
  (void)end;
  return false;
#endif
}

static inline bool line_is_cut(const std::uint8_t* at, const std::uint8_t* end) {
#if defined(__SSE2__)
  const std::ptrdiff_t left = end - at;
  if (left > CARRY_CAPACITY) return false;
  const unsigned kept = (1u << left) - 1;
  const unsigned digits = digit_bits(at) & kept;
  const unsigned last_cr = left > 0 && at[left - 1] == CARRIAGE_RETURN ? 1u << (left - 1) : 0;
  if (((digits | blank_bits(at) | last_cr) & kept) != kept) return false;
  const unsigned runs_of_2 = digits & (digits >> 1);
  const unsigned runs_of_4 = runs_of_2 & (runs_of_2 >> 2);
  const unsigned runs_of_8 = runs_of_4 & (runs_of_4 >> 4);
  return (runs_of_8 & (runs_of_2 >> 8)) == 0;
#else
  (void)at;
  (void)end;
  return false;
#endif
}

// Keeps the bytes from `at` to the end of the buffer's bytes (at most
// CARRY_CAPACITY, cut short as above) at the start of the buffer and fetches
// the next block behind them, so the line or number lies whole in the
// buffer. A fetch that fails sets the latch and leaves the buffer empty, as
// the byte-wise reading leaves it, which has taken those bytes by then.
static void keep_and_refill(TextFile& file, const std::uint8_t* at) {
  const auto kept = static_cast<std::uint16_t>(file.buffer + file.count - at);
  std::uint8_t bytes[CARRY_CAPACITY];
  std::memcpy(bytes, at, CARRY_CAPACITY);  // the buffer's room lets 16 be copied
  std::memcpy(file.buffer, bytes, CARRY_CAPACITY);
  file.position = 0;
  std::uint16_t count = 0;
  const std::uint16_t error = platform_read(file.handle, file.buffer + kept, BUFFER_CAPACITY, &count);
  file.count = static_cast<std::uint16_t>(kept + count);
  if (error != 0) {
    set_latch(error);
    file.count = 0;
  }
  if (count == 0) file.at_end = true;
}

// Two usual numbers at once, as two take_short_decimal calls would take
// them: blanks, one to seven digits, one space, one to seven digits and a
// blank or the mark, all within 16 bytes and before the end of the buffer's
// bytes. The digits of both are found by one 16-byte compare. On failure
// *at is past the blanks only, and the one-number way decides.
static inline bool take_two_decimals(const std::uint8_t*& at, const std::uint8_t* end,
                                     std::int32_t* values) {
#if defined(__SSE2__)
  while (at < end && is_blank(*at)) at++;
  const std::ptrdiff_t left = end - at;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets);
  // Bit k is set when byte k is not a digit; bit 16 stands for the end.
  const unsigned not_digits = (~static_cast<unsigned>(_mm_movemask_epi8(digit)) & 0xFFFFu) | 0x10000u;
  const auto first = static_cast<unsigned>(__builtin_ctz(not_digits));
  if (first == 0 || first > 7 || at[first] != BLANK) return false;
  const unsigned second_start = first + 1;
  const auto second = static_cast<unsigned>(__builtin_ctz(not_digits >> second_start));
  const unsigned after_at = second_start + second;
  if (second == 0 || second > 7 || after_at >= left) return false;
  const std::uint8_t after = at[after_at];
  if (after > BLANK) return false;
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  std::uint64_t second_word;
  std::memcpy(&second_word, at + second_start, sizeof second_word);
  decimal_word_values(word << (64 - 8 * first), second_word << (64 - 8 * second), values);
  at += after_at + (after == BLANK);
  return true;
#else
  (void)at;
  (void)end;
  (void)values;
  return false;
#endif
}

#if defined(__SSE2__)
// The digits of the bytes from `at` to `end`, at most a block and what was
// kept, into `digits`; returns where the first byte is that is neither a
// digit nor a blank other than the mark, or the number of bytes.
static inline unsigned find_block_digits(const std::uint8_t* at, const std::uint8_t* end, ByteBits& digits) {
  const auto left = static_cast<unsigned>(end - at);
  std::memset(digits.chunk, 0, sizeof digits.chunk);
  unsigned limit = left;
  for (unsigned k = 0; k * 16 < left; k++) {
    const unsigned digit = digit_bits(at + 16 * k);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    const __m128i blank = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(END_OF_FILE_MARK)),
                                           _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(BLANK)), bytes));
    const unsigned other = ~(digit | static_cast<unsigned>(_mm_movemask_epi8(blank))) & 0xFFFFu;
    digits.chunk[k] = static_cast<std::uint16_t>(digit);
    if (other != 0 && limit == left) limit = 16 * k + static_cast<unsigned>(__builtin_ctz(other));
  }
  return limit < left ? limit : left;  // the last chunk's bytes past the end do not count
}

// The runs of digits from `at` before `limit`, as take_block_numbers takes
// them, into values[i] on; returns i then, and where the last one taken
// ends in `taken_end`.
static inline std::uint16_t take_digit_runs(const std::uint8_t* at, const ByteBits& digits, unsigned limit,
                                            std::int32_t* values, std::uint16_t i, std::uint16_t count,
                                            unsigned& taken_end) {
  std::uint64_t digits_before = 0;
  for (unsigned word = 0; 64 * word < limit; word++) {
    std::uint64_t here;
    std::memcpy(&here, digits.chunk + 4 * word, sizeof here);
    std::uint64_t starts = here & ~(here << 1 | digits_before >> 63);
    digits_before = here;
    while (starts != 0) {
      if (i == count) return i;
      const unsigned first = 64 * word + static_cast<unsigned>(__builtin_ctzll(starts));
      starts &= starts - 1;
      // A run of 64 digits or more leaves no bit clear in the look: the top
      // bit stands for its end, and such a run is too long anyway.
      const auto length = static_cast<unsigned>(__builtin_ctzll(~bits_from(digits, first) | std::uint64_t{1} << 63));
      if (length > WORD_DIGITS || first + length >= limit) return i;
      std::uint64_t number;
      std::memcpy(&number, at + first, sizeof number);
      values[i++] = decimal_word_value(number << (64 - 8 * length), length);
      taken_end = first + length;
    }
  }
  return i;
}
#endif

// The usual numbers of a block at once, as take_short_decimal would take
// them one by one: where the bytes from `at` are digits and blanks other
// than the mark (up to the first other byte, `limit`), every run of digits
// is a token, so the tokens' starts are the digits after a byte that is
// not one, all found together. A run of one to eight digits whose next
// byte lies before `limit` is taken; the first run that is longer, or that
// reaches `limit` (the block end cuts it, or a sign, a letter or the mark
// follows), stops the block, and the one-number way decides from there.
// Takes up to `count` values from values[i]; returns i then.
static inline std::uint16_t take_block_numbers(const std::uint8_t*& at, const std::uint8_t* end,
                                               std::int32_t* values, std::uint16_t i, std::uint16_t count) {
#if defined(__SSE2__)
  ByteBits digits;
  const unsigned limit = find_block_digits(at, end, digits);
  unsigned taken_end = 0;
  i = take_digit_runs(at, digits, limit, values, i, count, taken_end);
  if (taken_end != 0) at += taken_end + (at[taken_end] == BLANK);
#else
  (void)at;
  (void)end;
  (void)values;
  (void)count;
#endif
  return i;
}

// The usual line of two numbers, as two read_number calls and a
// read_line_end take it: one to eight digits, one space, one to eight
// digits, CR LF, all within 16 bytes from `at` (the line's first byte) and
// before the end of the buffer's bytes. One 16-byte compare finds the
// digits of both. Gives the place of the second number and the length of
// the line before its CR LF.
// cppcheck reads the code without __SSE2__, where no member is used.
struct LineOfTwo {
  // cppcheck-suppress unusedStructMember ; used where __SSE2__ is defined
  unsigned first;         // digits of the first number, from the line's first byte
  // cppcheck-suppress unusedStructMember ; used where __SSE2__ is defined
  unsigned second_start;  // where the second number starts
  // cppcheck-suppress unusedStructMember ; used where __SSE2__ is defined
  unsigned second;        // its digits
  // cppcheck-suppress unusedStructMember ; used where __SSE2__ is defined
  unsigned line_end;      // where the CR is
};

static inline bool find_line_of_two(const std::uint8_t* at, const std::uint8_t* end, LineOfTwo& line) {
#if defined(__SSE2__)
  const std::ptrdiff_t left = end - at;
  const unsigned not_digits = ~digit_bits(at);
  line.first = static_cast<unsigned>(__builtin_ctz(not_digits));
  line.second_start = line.first + 1;
  line.second = static_cast<unsigned>(__builtin_ctz(not_digits >> line.second_start));
  line.line_end = line.second_start + line.second;
  if (((line.first - 1) | (line.second - 1)) >= WORD_DIGITS || line.line_end > 14 ||
      line.line_end + 2 > left || at[line.first] != BLANK)
    return false;
  std::uint16_t cr_lf;
  std::memcpy(&cr_lf, at + line.line_end, sizeof cr_lf);
  return cr_lf == (CARRIAGE_RETURN | LINE_FEED << 8);
#else
  (void)at;
  (void)end;
  (void)line;
  return false;
#endif
}

#if defined(__SSE2__)
// The two numbers of a line found by find_line_of_two, each one word of the
// buffer, the eight bytes up to its last digit, joined in one register.
static inline void line_values(const std::uint8_t* at, const LineOfTwo& line, std::int32_t* values) {
  std::uint64_t low;
  std::memcpy(&low, at, sizeof low);
  std::uint64_t word = low << (64 - 8 * (line.line_end < 8 ? line.line_end : 8));
  if (line.line_end > 8) std::memcpy(&word, at + line.line_end - 8, sizeof word);
  decimal_word_values(low << (64 - 8 * line.first), word & (~std::uint64_t{0} << (64 - 8 * line.second)), values);
}
#endif

// The usual lines one after another from `at`, up to `lines` in all;
// returns how many are taken then, `done` counting those before. A usual
// line ends at its first LF, so where each starts is known from the block's
// LFs while the line before is still being read; the lines go in pairs, the
// second's start from the same look at the LFs as the first's end, so that
// each look waits for the one before it only every other line.
static inline std::uint16_t take_lines_of_two(const std::uint8_t*& at, const std::uint8_t* end,
                                              std::int32_t* values, std::uint16_t done, std::uint16_t lines) {
#if defined(__SSE2__)
  ByteBits feeds;
  find_line_feeds(at, end, feeds);
  unsigned start = 0;
  LineOfTwo line;
  while (done < lines) {
    const std::uint64_t line_ends = bits_from(feeds, start);
    if (line_ends == 0 || !find_line_of_two(at + start, end, line)) break;
    line_values(at + start, line, values + 2 * done);
    done++;
    const unsigned next = start + static_cast<unsigned>(__builtin_ctzll(line_ends)) + 1;
    const std::uint64_t later_ends = line_ends & (line_ends - 1);
    if (later_ends == 0 || done == lines || !find_line_of_two(at + next, end, line)) {
      start = next;
      continue;
    }
    line_values(at + next, line, values + 2 * done);
    done++;
    start += static_cast<unsigned>(__builtin_ctzll(later_ends)) + 1;
  }
  at += start;
#else
  (void)at;
  (void)end;
  (void)values;
  (void)lines;
#endif
  return done;
}

#if defined(TEXTIO_BYTE_SHUFFLE)
// Where a processor has SSSE3 and BMI1, the lines of a block are found from
// one look at the whole buffer and one byte shuffle places both numbers of
// a line, which three multiply-adds join: fewer steps than the word way
// above, which every x86-64 processor has. A shuffle row for each pair of
// digit counts: the first number's digits to the top of bytes 0 to 7, the
// second's to the top of bytes 8 to 15, zeros below them.
struct ShuffleRows {
  alignas(16) std::uint8_t row[WORD_DIGITS * WORD_DIGITS][16];
};

static constexpr ShuffleRows make_shuffle_rows() {
  ShuffleRows rows{};
  for (unsigned first = 1; first <= WORD_DIGITS; first++) {
    for (unsigned second = 1; second <= WORD_DIGITS; second++) {
      std::uint8_t* const row = rows.row[(first - 1) * WORD_DIGITS + second - 1];
      for (unsigned j = 0; j < 8; j++) {
        row[j] = j < 8 - first ? 0x80 : static_cast<std::uint8_t>(j - (8 - first));
        row[8 + j] = j < 8 - second ? 0x80 : static_cast<std::uint8_t>(first + 1 + j - (8 - second));
      }
    }
  }
  return rows;
}

static constexpr ShuffleRows SHUFFLE_ROWS = make_shuffle_rows();

// The C library has asked the processor at start-up, so its answer is taken
// where it gives one: in a virtual machine each cpuid instruction is a trap
// to the hypervisor, about 5 us here, which a short run notices.
static bool has_byte_shuffle() {
  if (byte_shuffle < 0) {
#if defined(TEXTIO_LIBRARY_FEATURES)
    byte_shuffle = CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(BMI1) ? 1 : 0;
#else
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    ebx = 0;
    if (__get_cpuid_max(0, nullptr) >= 7) __cpuid_count(7, 0, eax, ebx, ecx, edx);
    byte_shuffle = ssse3 && (ebx & bit_BMI) != 0 ? 1 : 0;
#endif
  }
  return byte_shuffle == 1;
}

[[gnu::target("ssse3")]] static inline void shuffled_line_values(const std::uint8_t* line, unsigned first,
                                                                unsigned second, std::int32_t* values) {
  const __m128i digits = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line)), _mm_set1_epi8('0'));
  const __m128i order =
      _mm_load_si128(reinterpret_cast<const __m128i*>(SHUFFLE_ROWS.row[(first - 1) * WORD_DIGITS + second - 1]));
  const __m128i placed = _mm_shuffle_epi8(digits, order);
  // In each pair, four and eight the lower part holds the earlier digits.
  const __m128i pairs = _mm_maddubs_epi16(placed, _mm_set1_epi16(1 << 8 | 10));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(1 << 16 | 100));
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(1 << 16 | 10000));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(values), eights);
}

// The usual line that starts at `line_start` of `here` (one to eight digits,
// one space, one to eight digits, CR LF, at most 16 bytes before the CR),
// from `marks`: the bits of the bytes from `here` on that are not digits,
// those before the line cleared. Its space, CR and LF are the next three of
// them, so neither its place nor its numbers' lengths need a look at its
// bytes, and the next line's bits are these with three fewer, which BMI1
// clears one a step. On success line_start is the next line's start.
[[gnu::target("ssse3,bmi")]] static inline bool take_marked_line(const std::uint8_t* here, std::uint64_t& marks,
                                                                 unsigned& line_start, std::int32_t* values) {
  // Bits past the look's 57 real ones may be 0; a line that reaches them is
  // too long anyway, and the top bit keeps the count defined.
  constexpr std::uint64_t TOP = std::uint64_t{1} << 63;
  const auto space = static_cast<unsigned>(__builtin_ctzll(marks | TOP));
  marks &= marks - 1;
  const auto cr = static_cast<unsigned>(__builtin_ctzll(marks | TOP));
  marks &= marks - 1;
  marks &= marks - 1;
  const unsigned first = space - line_start;
  const unsigned second = cr - space - 1;
  if (((first - 1) | (second - 1)) >= WORD_DIGITS || cr - line_start > 16) return false;
  // A line that the buffer's end cuts meets its 0 byte there, at the latest
  // as the space, whose check then comes before any look past it.
  if (here[space] != BLANK) return false;
  std::uint16_t cr_lf;
  std::memcpy(&cr_lf, here + cr, sizeof cr_lf);
  if (cr_lf != (CARRIAGE_RETURN | LINE_FEED << 8)) return false;
  shuffled_line_values(here + line_start, first, second, values);
  line_start = cr + 2;
  return true;
}

// The usual lines one after another from `at`, up to `lines` in all, as
// take_lines_of_two takes them; returns how many are taken then, `done`
// counting those before. The bytes that are not digits are found for the
// whole buffer, always ten chunks of it, so that the look ends where the
// branch predictor knows; the byte behind the file's bytes is set to 0,
// which ends any line that reaches it. Three usual lines, 18 bytes at most
// each, fit in a look of 57 bits, so each look serves three, the next
// look's place from the last one's end.
[[gnu::target("ssse3,bmi")]] static std::uint16_t take_block_lines(TextFile& file, const std::uint8_t*& at,
                                                                   std::int32_t* values, std::uint16_t done,
                                                                   std::uint16_t lines) {
  constexpr unsigned BUFFER_CHUNKS = sizeof file.buffer / 16;
  static_assert(BUFFER_CHUNKS + 3 <= sizeof(ByteBits) / 2, "a look at the last byte reads three chunks on");
  static_assert(CARRY_CAPACITY + BUFFER_CAPACITY < sizeof file.buffer, "the byte behind the bytes is in the buffer");
  const std::uint8_t* const buffer = file.buffer;
  file.buffer[file.count] = 0;
  ByteBits marks;
  for (unsigned k = 0; k < BUFFER_CHUNKS; k++)
    marks.chunk[k] = static_cast<std::uint16_t>(~digit_bits(buffer + 16 * k));
  std::memset(marks.chunk + BUFFER_CHUNKS, 0, 3 * sizeof marks.chunk[0]);
  auto start = static_cast<unsigned>(at - buffer);
  std::int32_t* out = values + 2 * done;
  bool usual = true;
  while (usual && lines - done >= 3) {
    std::uint64_t look = bits_from(marks, start);
    const std::uint8_t* const here = buffer + start;
    unsigned line_start = 0;
    unsigned taken = 0;
    if (take_marked_line(here, look, line_start, out)) {
      taken = 1;
      if (take_marked_line(here, look, line_start, out + 2)) {
        taken = 2;
        if (take_marked_line(here, look, line_start, out + 4)) taken = 3;
      }
    }
    usual = taken == 3;
    start += line_start;
    done = static_cast<std::uint16_t>(done + taken);
    out += 2 * taken;
  }
  while (usual && done < lines) {
    std::uint64_t look = bits_from(marks, start);
    unsigned line_start = 0;
    usual = take_marked_line(buffer + start, look, line_start, out);
    start += line_start;
    done = static_cast<std::uint16_t>(done + usual);
    out += 2 * usual;
  }
  at = buffer + start;
  return done;
}
#endif

static inline const std::uint8_t* place_of(const TextFile& file) { return file.buffer + file.position; }
static inline const std::uint8_t* end_of(const TextFile& file) { return file.buffer + file.count; }
static inline void move_to(TextFile& file, const std::uint8_t* at) {
  file.position = static_cast<std::uint16_t>(at - file.buffer);
}

std::int32_t read_number(TextFile& file) {
  if (!begin_read(file)) return 0;
  const std::uint8_t* at = place_of(file);
  std::int32_t value;
  const bool taken = take_short_decimal(at, end_of(file), &value);
  move_to(file, at);
  return taken ? value : read_number_slowly(file);
}

// The numbers of a block are taken one after another with the place held in
// a register; the file learns it only when a number needs the general way.
// Returns how many were read before the latch was set.
[[gnu::always_inline]] static inline std::uint16_t take_numbers(TextFile& file, std::int32_t* values,
                                                            std::uint16_t count, bool by_blocks) {
  const std::uint8_t* at = place_of(file);
  bool fresh_block = by_blocks;
  for (std::uint16_t i = 0; i < count;) {
    if (fresh_block) {
      fresh_block = false;
      i = take_block_numbers(at, end_of(file), values, i, count);
      if (i == count) break;
    }
    if (count - i >= 2 && take_two_decimals(at, end_of(file), &values[i])) {
      i += 2;
      continue;
    }
    if (take_short_decimal(at, end_of(file), &values[i])) {
      i++;
      continue;
    }
    if (!file.at_end && number_is_cut(at, end_of(file))) {
      keep_and_refill(file, at);
      at = place_of(file);
      if (latch_value() != 0) return i;
      fresh_block = by_blocks;
      continue;
    }
    move_to(file, at);
    values[i] = read_number_slowly(file);
    if (latch_value() != 0) return i;
    at = place_of(file);
    i++;
  }
  move_to(file, at);
  return count;
}

std::uint16_t read_numbers(TextFile& file, std::int32_t* values, std::uint16_t count) {
  const std::uint16_t done = begin_read(file) ? take_numbers(file, values, count, true) : 0;
  for (std::uint16_t i = done; i < count; i++) values[i] = 0;
  return done;
}

std::uint16_t read_lines(TextFile& file, std::int32_t* values, std::uint16_t per_line,
                         std::uint16_t lines) {
  std::uint16_t done = 0;
  if (begin_read(file)) {
    for (; done < lines; done++) {
      if (per_line == 2) {  // the usual lines one after another, the place in a register
        const std::uint8_t* at = place_of(file);
        for (;;) {
          const std::uint8_t* const end = end_of(file);
#if defined(TEXTIO_BYTE_SHUFFLE)
          if (has_byte_shuffle()) done = take_block_lines(file, at, values, done, lines);
          else
#endif
            done = take_lines_of_two(at, end, values, done, lines);
          if (done == lines || file.at_end || !line_is_cut(at, end)) break;
          keep_and_refill(file, at);
          at = place_of(file);
          if (latch_value() != 0) break;
        }
        move_to(file, at);
        if (done == lines || latch_value() != 0) break;
      }
      if (take_numbers(file, values + done * per_line, per_line, false) != per_line) break;
      // The usual line end, CR LF inside the buffer, without the general loop.
      const std::uint8_t* const at = place_of(file);
      if (end_of(file) - at >= 2 && at[0] == CARRIAGE_RETURN && at[1] == LINE_FEED) {
        move_to(file, at + 2);
      } else {
        read_line_end(file);
        if (latch_value() != 0) break;
      }
    }
  }
  const auto first_zero = static_cast<std::uint32_t>(done) * per_line;
  const auto value_count = static_cast<std::uint32_t>(lines) * per_line;
  for (std::uint32_t i = first_zero; i < value_count; i++) values[i] = 0;
  return done;
}

void read_line_end(TextFile& file) {
  if (!begin_read(file)) return;
  for (;;) {
    const int byte = peek_byte(file);
    if (byte == END_OF_INPUT || byte == END_OF_FILE_MARK) return;
    file.position++;
    if (byte == CARRIAGE_RETURN) break;
  }
  if (peek_byte(file) == LINE_FEED) file.position++;
}

bool seek_line_end(TextFile& file) {
  if (!begin_read(file)) return true;
  for (;;) {
    const int byte = peek_byte(file);
    if (byte == END_OF_INPUT || byte == END_OF_FILE_MARK || byte == CARRIAGE_RETURN) return true;
    if (byte > BLANK) return false;
    file.position++;
  }
}
