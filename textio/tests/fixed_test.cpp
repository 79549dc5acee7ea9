// write_fixed: the rounding on 18 significant digits, halves away from zero.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "support.h"

namespace textio_test {
namespace {

struct FixedCase {
  double value;
  std::int16_t width;
  std::int16_t decimals;
  const char* text;
};

// The value in the fewest digits that read back as it.
std::string shortest(double value) {
  char digits[32];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(digits, sizeof digits, "%.*g", precision, value);
    if (std::strtod(digits, nullptr) == value) break;
  }
  return digits;
}

const FixedCase fixed_cases[] = {
    // The time field of the evaluators.
    {12.3, 6, 2, " 12.30"},
    {0.5, 6, 2, "  0.50"},
    {-0.5, 6, 2, " -0.50"},
    {0.0, 6, 2, "  0.00"},
    {123.4, 6, 2, "123.40"},
    {12345.6, 6, 2, "12345.60"},
    // Halves away from zero on the 18 digits, not on the binary value.
    {0.125, 0, 2, "0.13"},
    {2.5, 0, 0, "3"},
    {-2.5, 0, 0, "-3"},
    {0.5, 0, 0, "1"},
    {0.49, 0, 0, "0"},
    {99.5, 0, 0, "100"},
    {9.996, 0, 2, "10.00"},
    {0.005, 0, 2, "0.01"},
    {0.045, 0, 2, "0.04"},  // 4.49999999999999983e-2: below the half
    {1.005, 0, 2, "1.00"},  // 1.00499999999999989: below the half
    {2.675, 0, 2, "2.67"},
    // A negative value keeps its sign when it rounds to zero; -0 is not negative.
    {-0.001, 0, 2, "-0.00"},
    {-0.0, 0, 2, "0.00"},
    {0.0001, 0, 2, "0.00"},
    {0.00049, 0, 3, "0.000"},
    {0.0005, 0, 3, "0.001"},
    {1e-20, 0, 18, "0.000000000000000000"},
    // Decimals: none, more than 18, negative.
    {7.0, 0, 0, "7"},
    {0.1, 0, 18, "0.100000000000000006"},
    {0.1, 0, 30, "0.100000000000000006"},
    {2.5, 0, -1, "3"},
    // Beyond 18 digits come zeros.
    {123456789012345678901.0, 0, 1, "123456789012345684000.0"},
    {1e36, 0, 0, "1000000000000000040000000000000000000"},
    {1e20, 3, 0, "100000000000000000000"},
    // Exactly half way at the 18th digit: 1 + 2^-18 = 1.000003814697265625.
    {1.0 + 1.0 / 262144, 0, 17, "1.00000381469726563"},
    // A carry through every kept digit adds one.
    {999999.9999, 0, 2, "1000000.00"},
    // Not numbers.
    {std::numeric_limits<double>::quiet_NaN(), 5, 2, "  NaN"},
    {std::numeric_limits<double>::infinity(), 0, 2, "Inf"},
    {-std::numeric_limits<double>::infinity(), 5, 2, " -Inf"},
};

class WriteFixed : public TextioTest, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(WriteFixed, WritesTheRoundedText) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(written([&](TextFile& f) { write_fixed(f, c.value, c.width, c.decimals); }), c.text);
  EXPECT_EQ(io_result(), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, WriteFixed, ::testing::ValuesIn(fixed_cases),
                         [](const auto& info) {
                           const FixedCase& c = info.param;
                           return literal_name(shortest(c.value) + " width " + std::to_string(c.width) +
                                            " decimals " + std::to_string(c.decimals));
                         });

class WriteFixedFile : public TextioTest {};

// What the evaluators write: tenths divided by 10 always come out as the
// exact value with a final zero.
TEST_F(WriteFixedFile, TenthsAreExact) {
  std::string expected;
  const std::string got = written([&](TextFile& f) {
    for (std::int32_t tenths = -20000; tenths <= 200000; tenths += 7) {
      write_fixed(f, tenths / 10.0, 0, 2);
      write_line_end(f);
      const std::int32_t magnitude = tenths < 0 ? -tenths : tenths;
      char line[32];
      std::snprintf(line, sizeof line, "%s%d.%d0\r\n", tenths < 0 ? "-" : "", magnitude / 10,
                    magnitude % 10);
      expected += line;
    }
  });
  EXPECT_EQ(got, expected);
}

TEST_F(WriteFixedFile, LargestValueIsWrittenWhole) {
  const std::string got = written([](TextFile& f) {
    write_fixed(f, -std::numeric_limits<double>::max(), 0, 18);
  });
  // -1.79769313486231571e308: 18 digits, then zeros up to the point.
  EXPECT_EQ(got, "-179769313486231571" + std::string(291, '0') + "." + std::string(18, '0'));
  EXPECT_EQ(io_result(), 0);
}

TEST_F(WriteFixedFile, SkippedWhileTheLatchIsSet) {
  const std::string got = written([](TextFile& f) {
    TextFile closed{};
    read_line_end(closed);  // 104
    write_fixed(f, 1.5, 6, 2);
  });
  EXPECT_EQ(got, "");
  EXPECT_EQ(io_result(), 104);
}

}  // namespace
}  // namespace textio_test
