// time_field against write_fixed of time / 10 with 2 decimals, which it
// stands for in the time reports: the same text for edge values and for
// random tenths over the whole 32-bit range.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "evalkit.h"
#include "testkit.h"

namespace {

std::string fixed_text(std::int32_t time) {
  static testkit::ScratchDir scratch;
  const std::string path = (scratch / "fixed.txt").string();
  TextFile file{};
  open_write(file, text_of(path.c_str()));
  write_fixed(file, static_cast<double>(time) / 10.0, 0, 2);
  close(file);
  EXPECT_EQ(io_result(), 0);
  return testkit::read_file(scratch / "fixed.txt");
}

std::string field_text(std::int32_t time) {
  const Text text = time_field(time);
  return std::string(text.bytes, text.length);
}

TEST(TimeField, IsWhatWriteFixedWrites) {
  struct Row {
    std::int32_t time;
    const char* text;
  };
  const Row rows[] = {{15, "1.50"},       {123, "12.30"},           {0, "0.00"},
                      {7, "0.70"},        {-5, "-0.50"},            {10000, "1000.00"},
                      {9, "0.90"},        {-9, "-0.90"},            {10, "1.00"},
                      {-10, "-1.00"},     {INT_MAX, "214748364.70"}, {INT_MIN, "-214748364.80"}};
  for (const Row& row : rows) {
    EXPECT_EQ(field_text(row.time), row.text) << row.time;
    EXPECT_EQ(fixed_text(row.time), row.text) << row.time;
  }
  std::mt19937 rng(15);
  for (int i = 0; i < 2000; ++i) {
    const auto time = static_cast<std::int32_t>(i % 2 ? rng() : rng() % 200000 - 100000);
    ASSERT_EQ(field_text(time), fixed_text(time)) << time;
  }
}

}  // namespace
