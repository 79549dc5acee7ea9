// Reading a TextFile: number tokens, line ends, the end-of-file mark, the
// blank bytes, and fetches of 128 bytes.
#include <cerrno>
#include <climits>
#include <random>
#include <sstream>

#include "support.h"
#include "textio_internal.h"

namespace textio_test {
namespace {

// ---------------------------------------------------------------------------
// Scripts of reading operations over one fixture.
//   nV   read_number gives V        s1 / s0  seek_line_end gives true / false
//   l    read_line_end
// Each step may end in "!E": the latch after it is E (else 0); the latch is
// read with io_result after every step, as the evaluators do.
// ---------------------------------------------------------------------------

struct ReadCase {
  const char* what;
  std::string bytes;
  const char* script;
};

void run_script(TextFile& file, const char* script) {
  std::istringstream steps(script);
  std::string step;
  int index = 0;
  while (steps >> step) {
    SCOPED_TRACE("step " + std::to_string(index++) + " \"" + step + "\"");
    std::uint16_t latch = 0;
    const std::size_t bang = step.find('!');
    if (bang != std::string::npos) {
      latch = static_cast<std::uint16_t>(std::stoi(step.substr(bang + 1)));
      step.resize(bang);
    }
    switch (step[0]) {
      case 'n':
        EXPECT_EQ(read_number(file), std::stoll(step.substr(1)));
        break;
      case 's':
        EXPECT_EQ(seek_line_end(file), step[1] == '1');
        break;
      case 'l':
        read_line_end(file);
        break;
      default:
        FAIL() << "bad step";
    }
    EXPECT_EQ(io_result(), latch);
  }
}

const std::string zeros_31(31, '0');
const std::string blanks_126(126, ' ');

const ReadCase read_cases[] = {
    {"number then CR LF", "  -17\r\n", "n-17 s1 l s1 n0 s1"},
    {"malformed token is consumed whole", "12abc 5", "n0!106 n5"},
    {"33-byte token is cut after 32 bytes", zeros_31 + "17", "n1 n7"},
    {"32-byte token is whole", zeros_31 + "9 4", "n9 n4"},
    {"empty file", "", "n0 s1 l n0 s1"},
    {"mark mid-file is never passed", std::string("5\x1a") + "7", "n5 n0 n0 s1 l n0 s1"},
    {"mark ends a token", std::string("12\x1a") + "3", "n12 n0 s1"},
    {"mark before CR stops read_line_end", std::string("5\x1a\r\n6"), "n5 l n0 s1"},
    {"CR alone ends a line", "4\r5", "n4 s1 l n5 s1"},
    {"LF alone is a blank", "1\n2\n", "n1 s0 l n0 n0 s1"},
    {"seek passes LF to the next number", "1 \n \n 2\r\n", "n1 s0 n2 s1"},
    {"tab and blank before CR LF", "7\t \r\n", "n7 s1"},
    {"read_line_end skips the rest of the line", "1 2 3\r\n4 x\r\n5", "n1 l n4 l n5"},
    {"numbers cross empty lines", "\r\n\r\n  \r\n\n8", "n8 n0"},
    {"00h is a blank", std::string("\0" "3\0\0" "4\0\r", 7), "n3 s0 n4 s1"},
    {"control bytes are blanks", "\x01\x02\x1b\x1f" "6 \x7f", "n6 n0!106"},
    {"bytes 80h-FFh make up tokens", "\x80\xff 9 1\xe9 2", "n0!106 n9 n0!106 n2"},
    {"seek false leaves the byte", "  x 3", "s0 n0!106 n3"},
    {"seek true leaves the CR", " \r 8", "s1 s1 n8"},
    {"a token across the 128-byte buffer", blanks_126 + "12345 6", "n12345 n6"},
    {"CR LF across the 128-byte buffer", "1" + blanks_126 + "\r\n2", "n1 l n2"},
    {"last byte at the buffer end", std::string(127, ' ') + "7", "n7 n0 s1"},
};

class ReadScript : public TextioTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadScript, GivesTheScriptedResults) {
  TextFile file{};
  open_fixture(file, GetParam().bytes);
  run_script(file, GetParam().script);
  close(file);
  EXPECT_EQ(io_result(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadScript, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return case_name(info.param.what); });

// ---------------------------------------------------------------------------
// One token followed by " 5": its value and latch, and that the whole token
// was consumed (the next number is the 5).
// ---------------------------------------------------------------------------

struct TokenCase {
  const char* token;
  std::int32_t value;
  std::uint16_t latch;
};

const TokenCase token_cases[] = {
    {"+8", 8, 0},
    {"007", 7, 0},
    {"-0", 0, 0},
    {"2147483647", INT_MAX, 0},
    {"-2147483648", INT_MIN, 0},
    {"+0002147483647", INT_MAX, 0},
    {"$1F", 31, 0},
    {"$1f", 31, 0},
    {"$abcDEF", 0xABCDEF, 0},
    {"$FFFFFFFF", -1, 0},
    {"-$1", -1, 0},
    {"+$10", 16, 0},
    {"$7FFFFFFF", INT_MAX, 0},
    {"$80000000", INT_MIN, 0},
    {"-$80000000", INT_MIN, 0},
    {"-$FFFFFFFF", 1, 0},
    {"$0000000000FF", 255, 0},
    {"-", 0, 106},
    {"+", 0, 106},
    {"$", 0, 106},
    {"-$", 0, 106},
    {"2147483648", 0, 106},
    {"-2147483649", 0, 106},
    {"99999999999", 0, 106},
    {"$100000000", 0, 106},
    {"$1FFFFFFFF", 0, 106},
    {"1.5", 0, 106},
    {"12,5", 0, 106},
    {"--1", 0, 106},
    {"+-1", 0, 106},
    {"$-1", 0, 106},
    {"$G", 0, 106},
    {"1$2", 0, 106},
    {"0x1F", 0, 106},
    {"1e3", 0, 106},
    {"١", 0, 106},
};

class ReadToken : public TextioTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ReadToken, ConvertsTheWholeToken) {
  TextFile file{};
  open_fixture(file, std::string(GetParam().token) + " 5");
  EXPECT_EQ(read_number(file), GetParam().value);
  EXPECT_EQ(io_result(), GetParam().latch);
  EXPECT_EQ(read_number(file), 5);
  EXPECT_EQ(io_result(), 0);
  close(file);
}

INSTANTIATE_TEST_SUITE_P(Tokens, ReadToken, ::testing::ValuesIn(token_cases),
                         [](const auto& info) { return literal_name(info.param.token); });

// Lines of "11 2" and then blanks, `place` bytes in all: what follows
// starts at that place of the first block.
std::string filled_to(int place) {
  std::string text;
  while (text.size() + 6 <= static_cast<std::size_t>(place)) text += "11 2\r\n";
  return text + std::string(static_cast<std::size_t>(place) - text.size(), ' ');
}

class ReadFile : public TextioTest {
 protected:
  void expect_block_read_is_single_calls(const std::string& text, bool lines, std::uint16_t per_line,
                                         std::uint16_t count);
};

// ---------------------------------------------------------------------------
// Line ends and the buffer position
// ---------------------------------------------------------------------------

TEST_F(ReadFile, ReadLineEndTakesTheLfAfterTheCr) {
  TextFile file{};
  open_fixture(file, "  -17\r\n\n");
  EXPECT_EQ(read_number(file), -17);
  EXPECT_EQ(file.position, 5);  // the CR is left
  read_line_end(file);
  EXPECT_EQ(file.position, 7);  // past the CR and one LF, not the second
  EXPECT_EQ(io_result(), 0);
  close(file);
}

TEST_F(ReadFile, ReadingFetchesAtMost128BytesAtATime) {
  std::size_t largest = 0;
  static std::size_t* seen;
  seen = &largest;
  fetch_through_read();
  platform_calls.read = [](int handle, void* buffer, std::size_t count) {
    if (count > *seen) *seen = count;
    return platform_system_calls.read(handle, buffer, count);
  };
  TextFile file{};
  open_fixture(file, std::string(1000, ' ') + "3");
  EXPECT_EQ(read_number(file), 3);
  EXPECT_EQ(largest, BUFFER_CAPACITY);
  close(file);
}

// ---------------------------------------------------------------------------
// A fetch that fails sets the latch and counts as the end of the file.
// ---------------------------------------------------------------------------

TEST_F(ReadFile, FailedFetchSetsTheLatchAndEndsTheFile) {
  static int fetches;
  fetches = 0;
  fetch_through_read();
  platform_calls.read = [](int handle, void* buffer, std::size_t count) -> ssize_t {
    if (++fetches == 2) {
      errno = EIO;
      return -1;
    }
    return platform_system_calls.read(handle, buffer, count);
  };
  TextFile file{};
  // The first fetch ends inside "12"; the second one fails under it.
  open_fixture(file, "5" + blanks_126 + "12 7\r\n");
  EXPECT_EQ(read_number(file), 5);
  EXPECT_EQ(io_result(), 0);
  EXPECT_EQ(read_number(file), 0);
  EXPECT_EQ(io_result(), 30);  // read fault
  EXPECT_EQ(read_number(file), 0);
  EXPECT_TRUE(seek_line_end(file));
  EXPECT_EQ(io_result(), 0);  // the end of the file now, not an error
  EXPECT_EQ(fetches, 2);
  close(file);
}

TEST_F(ReadFile, InterruptedFetchIsStartedAgain) {
  static int fetches;
  fetches = 0;
  fetch_through_read();
  platform_calls.read = [](int handle, void* buffer, std::size_t count) -> ssize_t {
    if (++fetches == 1) {
      errno = EINTR;
      return -1;
    }
    return platform_system_calls.read(handle, buffer, count);
  };
  TextFile file{};
  open_fixture(file, "41");
  EXPECT_EQ(read_number(file), 41);
  EXPECT_EQ(io_result(), 0);
  close(file);
}

// ---------------------------------------------------------------------------
// Decimals read a word at a time must read as the byte rules say wherever
// the buffer holds them: every place of the first block and across the
// refill, with every way a token can end.
// ---------------------------------------------------------------------------

TEST_F(ReadFile, DecimalsAtEveryPlaceOfTheBuffer) {
  struct Ending {
    const char* bytes;
    bool joins;       // part of the token, which is then malformed
    std::int32_t next;  // the number after it
  };
  const Ending endings[] = {{" ", false, 9}, {"\r\n", false, 9}, {"\t", false, 9},
                            {"\x1A", false, 0}, {"x", true, 9}, {"-", true, 9}};
  const char* const tokens[] = {"0", "7", "42", "65535", "123456", "1234567", "12345678",
                                "123456789", "2147483647", "2147483648", "0000005", "00000000012"};
  for (int place = 0; place <= 131; place += place == 16 ? 96 : 1) {  // both ends of the block
    for (const char* token : tokens) {
      for (const Ending& ending : endings) {
        SCOPED_TRACE(std::to_string(place) + " blanks, then \"" + token + "\" and byte " +
                     std::to_string(static_cast<int>(ending.bytes[0])));
        const long long whole = std::stoll(token);
        const bool valid = !ending.joins && whole <= INT_MAX;
        TextFile file{};
        open_fixture(file, std::string(static_cast<std::size_t>(place), ' ') + token + ending.bytes + " 9");
        EXPECT_EQ(read_number(file), valid ? whole : 0);
        EXPECT_EQ(io_result(), valid ? 0 : ERROR_INVALID_NUMBER);
        EXPECT_EQ(read_number(file), ending.next);
        EXPECT_EQ(io_result(), 0);
        close(file);
      }
    }
  }
}

// read_numbers (lines 0) or read_lines against the single calls they stand
// for, on `text`: the same values, the same count, the same latch, and the
// same place to go on from. From the line (or number) that set the latch on,
// every value is 0.
void ReadFile::expect_block_read_is_single_calls(const std::string& text, bool lines, std::uint16_t per_line,
                                                 std::uint16_t count) {
  TextFile single{};
  open_fixture(single, text, "single.txt");
  std::vector<std::int32_t> expected;
  std::uint16_t expected_done = 0;  // lines (or numbers) before the latch was set
  for (std::uint16_t i = 0; i < count; ++i) {
    for (std::uint16_t k = 0; k < (lines ? per_line : 1); ++k) expected.push_back(read_number(single));
    if (lines) read_line_end(single);
    if (latch_value() == 0) expected_done = static_cast<std::uint16_t>(i + 1);
  }
  const std::uint16_t expected_latch = io_result();
  const std::int32_t expected_next = read_number(single);
  const std::uint16_t expected_next_latch = io_result();
  close(single);

  TextFile block{};
  open_fixture(block, text, "block.txt");
  std::vector<std::int32_t> values(expected.size() + 1, 12345);
  const std::uint16_t done = lines ? read_lines(block, values.data(), per_line, count)
                                   : read_numbers(block, values.data(), count);
  EXPECT_EQ(done, expected_done);
  EXPECT_EQ(io_result(), expected_latch);
  EXPECT_EQ(read_number(block), expected_next);
  EXPECT_EQ(io_result(), expected_next_latch);
  close(block);
  values.pop_back();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i / (lines ? per_line : 1) >= expected_done) expected[i] = 0;
  }
  EXPECT_EQ(values, expected) << "text \"" << text << "\"";
}

// Random texts of every kind of token, blank and line end, read both ways.
TEST_F(ReadFile, BlockReadsAreTheSingleCalls) {
  const std::string pieces[] = {"1", "22", "4096", "65535", "1234567", "12345678", "-3", "+5", "$1F",
                                "2147483647", "2147483648", "12a", "-", " ", "  ", "\t", "\r\n", "\r",
                                "\n", std::string(1, '\0'), "\xff", "\x1A"};
  const std::size_t mark = sizeof pieces / sizeof pieces[0] - 1;
  std::mt19937 rng(1224);
  for (int round = 0; round < 3000; ++round) {
    byte_shuffle = round % 2 == 0 ? -1 : 0;  // the processor's way, or the word way
    std::string text;
    const int length = static_cast<int>(rng() % 400);
    while (static_cast<int>(text.size()) < length) {
      std::size_t piece = rng() % (mark + 1);
      if (piece == mark && rng() % 8 != 0) piece = 0;  // a rare mark, which ends the reading
      text += pieces[piece];
      if (rng() % 2) text += rng() % 4 ? " " : "\r\n";
    }
    const bool lines = round % 4 >= 2;
    const auto per_line = static_cast<std::uint16_t>(1 + rng() % 3);
    const auto count = static_cast<std::uint16_t>(rng() % 60);
    SCOPED_TRACE("round " + std::to_string(round));
    expect_block_read_is_single_calls(text, lines, per_line, count);
  }
  byte_shuffle = -1;
}

// Lines of two numbers, which read_lines takes a block at a time when they
// are usual, at every place of the first block and across the refill, in
// fetches of 128 bytes and of 13, and with the word way that serves where
// the processor has no byte shuffle, each followed by more lines or ending
// the file: the longest numbers a word holds and one digit more, the
// longest line a 16-byte look holds and one byte more, leading zeros, the
// largest number and one more, signs, other blanks, a trailing space, a CR
// or an LF alone, a line of one number or of three or of none, the mark, a
// letter, each also in the place of the space.
TEST_F(ReadFile, LinesOfTwoAtEveryPlaceOfTheBuffer) {
  const char* const lines[] = {"7 3\r\n",       "12345678 87654321\r\n", "123456789 1\r\n", "1 123456789\r\n",
                               "-5 3\r\n",      "5 +3\r\n",              "5 3 9\r\n",       "5 3\r6 ",
                               "5 3\n6 4\r\n", "5  3\r\n",              "5\t3\r\n",       "5 3\r\x1A",
                               "5 3x\r\n",      "2147483647 0\r\n",      "0 00000007\r\n",  "5 3\r\n\n",
                               "1234567 12345678\r\n", "12345678 1234567\r\n", "2147483648 1\r\n",
                               "5 3 \r\n",      "5\r\n",                 "\r\n",             "5 3\r",
                               "5 3",           "007 0500\r\n",         "5x3\r\n",          "5\x1A" "3\r\n",
                               "87654321 12345679\r\n"};
  for (const int fetch : {128, 13, -128}) {  // -128: 128 bytes, the word way on any processor
    byte_shuffle = fetch < 0 ? 0 : -1;
    static int fetch_size;
    fetch_size = fetch < 0 ? -fetch : fetch;
    fetch_through_read();
    platform_calls.read = [](int handle, void* buffer, std::size_t count) {
      return platform_system_calls.read(handle, buffer, count < static_cast<std::size_t>(fetch_size) ? count : fetch_size);
    };
    for (int place = 0; place <= 131; place += place == 16 ? 90 : 1) {  // both ends of the block
      for (const char* line : lines) {
        SCOPED_TRACE(std::to_string(fetch) + "-byte fetches, " + std::to_string(place) + " bytes, then \"" + line + "\"");
        expect_block_read_is_single_calls(filled_to(place) + line + "4 2\r\n9 8\r\n", true, 2, 30);
        expect_block_read_is_single_calls(filled_to(place) + line, true, 2, 30);
      }
    }
  }
  byte_shuffle = -1;
}

// Numbers, which read_numbers takes a block at a time where the block holds
// digits and blanks, at every place of the first block and across the
// refill, in fetches of 128 bytes and of 13, with the file going on or
// ending right after them: the longest number the block way takes and one
// digit more, leading zeros (also more than a look of the block's digits
// holds), the largest number and one more, a CR, an LF, a TAB, a NUL or a
// space run between numbers, a sign, a letter, the mark.
TEST_F(ReadFile, NumbersAtEveryPlaceOfTheBuffer) {
  const std::string numbers[] = {"7 3",         "12345678 87654321", "123456789 1", "1 123456789",
                                 "00000007 0",  "0000000000007 5",   "2147483647 0", "2147483648 0",
                                 "5\r3",        "5\n3",               "5\t3",         "5 \r\n 3",
                                 "5\r\n\r\n3", "-5 3",                "5 +3",         "5x 3",
                                 "5\x1A 3",     "$1F 3",               "5 3 ",         std::string("5\0" "3", 3),
                                 std::string(70, '0') + "7 5"};
  for (const int fetch : {128, 13}) {
    static int fetch_size;
    fetch_size = fetch;
    fetch_through_read();
    platform_calls.read = [](int handle, void* buffer, std::size_t count) {
      return platform_system_calls.read(handle, buffer, count < static_cast<std::size_t>(fetch_size) ? count : fetch_size);
    };
    for (int place = 0; place <= 131; place += place == 16 ? 90 : 1) {  // both ends of the block
      for (const std::string& numbers_here : numbers) {
        for (const char* tail : {" 4 2\r\n9 8\r\n", ""}) {
          SCOPED_TRACE(std::to_string(fetch) + "-byte fetches, " + std::to_string(place) + " bytes, then \"" +
                       numbers_here + tail + "\"");
          expect_block_read_is_single_calls(filled_to(place) + numbers_here + tail, false, 1, 60);
        }
      }
    }
  }
}

// A fetch that fails under whatever the block end cuts: block reads fetch
// where the single calls fetch, so they stop at the same line or number with
// the same latch and leave the same place. A number that is whole before the
// block end, but out of range or malformed, sets its own latch before any
// fetch.
TEST_F(ReadFile, FailedFetchAtTheBlockEndAsInTheSingleCalls) {
  static int fetches_of[64];  // by descriptor, counted from its open
  platform_calls.open = [](const char* path, int flags, mode_t mode) {
    const int handle = platform_system_calls.open(path, flags, mode);
    if (handle >= 0 && handle < 64) fetches_of[handle] = 0;
    return handle;
  };
  fetch_through_read();
  platform_calls.read = [](int handle, void* buffer, std::size_t count) -> ssize_t {
    if (handle >= 0 && handle < 64 && ++fetches_of[handle] == 2) {
      errno = EIO;
      return -1;
    }
    return platform_system_calls.read(handle, buffer, count);
  };
  const char* const lines[] = {"12 34\r\n", "12345678 1\r\n", "5 3 9\r\n", "1234567890 1\r\n",
                               "99999999999 1\r\n", "7 x\r\n", "7\r\n8 9\r\n", "7 \x1A 8\r\n"};
  for (int place = 110; place <= 128; ++place) {
    for (const char* line : lines) {
      for (const bool by_lines : {true, false}) {
        SCOPED_TRACE(std::to_string(place) + " bytes, then \"" + line + "\"" + (by_lines ? " by lines" : ""));
        std::string text = filled_to(place) + line + "4 2\r\n";
        expect_block_read_is_single_calls(text, by_lines, 2, 30);
      }
    }
  }
}

}  // namespace
}  // namespace textio_test
