// The command line and parse_integer.
#include <climits>

#include "support.h"

namespace textio_test {
namespace {

// Builds from the stored length, not up to a terminating zero, so a wrong length shows up in the
// comparison.
std::string as_string(const Text& text) { return std::string(text.bytes, text.length); }

class Arguments : public TextioTest {};

TEST_F(Arguments, AsTheSystemDeliversThem) {
  const std::string long_argument(300, 'x');
  std::vector<std::string> values = {"prog", "..\\TESTS", "a b", "", long_argument};
  std::vector<char*> argv;
  // The pointers lead into the strings of `values`, which must stay unchanged and alive while the
  // arguments are in use.
  for (auto& v : values) argv.push_back(v.data());
  argv.push_back(nullptr);
  start_program(static_cast<int>(values.size()), argv.data());
  EXPECT_EQ(as_string(argument(0)), "");
  EXPECT_EQ(as_string(argument(1)), "..\\TESTS");
  EXPECT_EQ(as_string(argument(2)), "a b");  // not split again
  EXPECT_EQ(as_string(argument(3)), "");
  EXPECT_EQ(as_string(argument(4)), std::string(TEXT_CAPACITY, 'x'));
  // One past the last argument, then the largest 16-bit index: both give an empty text.
  EXPECT_EQ(as_string(argument(5)), "");
  EXPECT_EQ(as_string(argument(65535)), "");
}

// Three arguments follow the program name, so index 4 is the first one missing. Its empty text
// then parses as a failure at position 1.
TEST_F(Arguments, FourthOfThreeIsEmpty) {
  std::vector<std::string> values = {"darabol_ert", "..\\TESTS", "10", "50"};
  std::vector<char*> argv;
  for (auto& v : values) argv.push_back(v.data());
  start_program(4, argv.data());
  const Text fourth = argument(4);
  EXPECT_EQ(fourth.length, 0);
  const ParsedInteger parsed = parse_integer(fourth);
  EXPECT_EQ(parsed.value, 0);
  EXPECT_EQ(parsed.position, 1);
  EXPECT_EQ(parse_integer(argument(2)).value, 10);
}

// `position` is 0 when the whole text is a number. Otherwise it counts from 1 to the character
// that stopped the parse, or is the length plus 1 when the text ends too early: "12abc" gives 3,
// "-" gives 2. `value` is then 0.
struct ParseCase {
  const char* text;
  std::int32_t value;
  std::uint16_t position;
};

// Decimal is bounded by the signed range, but hexadecimal may fill all 32 bits: "$FFFFFFFF" is -1,
// and a ninth significant digit fails.
const ParseCase parse_cases[] = {
    {"", 0, 1},
    {"42", 42, 0},
    {"   42", 42, 0},
    {"+007", 7, 0},
    {"-2147483648", INT_MIN, 0},
    {"2147483647", INT_MAX, 0},
    {"$FF", 255, 0},
    {"-$1", -1, 0},
    {"$FFFFFFFF", -1, 0},
    {"42 ", 0, 3},    // a trailing blank is not used
    {"\t42", 0, 1},   // only spaces are skipped
    {"-", 0, 2},
    {"+", 0, 2},
    {"   ", 0, 4},
    {"  -", 0, 4},
    {"$", 0, 2},
    {"-$", 0, 3},
    {"12abc", 0, 3},
    {"1.5", 0, 2},
    {" -x", 0, 3},
    {"2147483648", 0, 10},  // the digit that leaves the range
    {"-2147483649", 0, 11},
    {"$100000000", 0, 10},
    {"$1G", 0, 3},
};

class ParseInteger : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseInteger, GivesValueAndPosition) {
  const ParsedInteger parsed = parse_integer(text_of(GetParam().text));
  EXPECT_EQ(parsed.value, GetParam().value);
  EXPECT_EQ(parsed.position, GetParam().position);
}

// GoogleTest needs a distinct name for each case, so no text may appear twice in the table.
INSTANTIATE_TEST_SUITE_P(Texts, ParseInteger, ::testing::ValuesIn(parse_cases),
                         [](const auto& info) { return literal_name(info.param.text); });

// Neither set by a failure nor cleared: from a clear latch, and from one
// that a read of a closed file set to 104.
TEST(ParseIntegerLatch, LeavesTheLatchAlone) {
  for (const bool set : {false, true}) {
    SCOPED_TRACE(set ? "set latch" : "clear latch");
    // Reading the latch clears it, so each pass starts from 0.
    io_result();
    TextFile closed{};
    if (set) read_number(closed);
    // One text that fails and one that parses, so both outcomes are checked against the latch.
    parse_integer(text_of("x"));
    parse_integer(text_of("7"));
    EXPECT_EQ(io_result(), set ? ERROR_NOT_OPEN_FOR_INPUT : 0);
  }
}

TEST(TextHelpers, JoiningCutsAtTheCapacity) {
  Text text = text_of(std::string(300, 'a').c_str());
  EXPECT_EQ(text.length, TEXT_CAPACITY);
  text = text_of(std::string(250, 'a').c_str());
  // Only 5 of the 7 characters fit after 250, so "gh" is dropped.
  append_text(text, "bcdefgh");
  EXPECT_EQ(as_string(text), std::string(250, 'a') + "bcdef");
  // On a full text both appends must change neither the length nor the last byte.
  append_char(text, 'z');
  append_text(text, text_of("zz"));
  EXPECT_EQ(text.length, TEXT_CAPACITY);
  EXPECT_EQ(text.bytes[TEXT_CAPACITY - 1], 'f');
  Text base = text_of("..\\TESTS");
  append_char(base, '\\');
  append_text(base, text_of("DARABOL1.BE"));
  EXPECT_EQ(as_string(base), "..\\TESTS\\DARABOL1.BE");
}

}  // namespace
}  // namespace textio_test
