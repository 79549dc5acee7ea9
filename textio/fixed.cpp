// write_fixed: a real number in fixed point with D decimals, rounded half
// away from zero on its 18 most significant decimal digits.
//
// printf rounds the exact binary value, so 0.125 with "%.2f" gives 0.12;
// here printf only supplies correctly rounded decimal digits, and both
// roundings (to 18 significant digits, then at D places) are done on that
// digit string.
#include <cmath>
#include <cstdio>

#include "textio_internal.h"

namespace {

constexpr int SIGNIFICANT_DIGITS = 18;
constexpr int PRINTED_DIGITS = 45;
constexpr int MAX_DECIMALS = 18;
// A sign, 309 integer digits of the largest double plus one of a carry, the
// point and the decimals.
constexpr int FIXED_CAPACITY = 1 + 310 + 1 + MAX_DECIMALS;

struct Decimal {
  char digits[SIGNIFICANT_DIGITS + 1];
  int count;     // digits that are kept; all later places are 0
  int exponent;  // place of digits[0] is 10 to this power
};

// Adds one unit in the place of the last of the first `kept` digits, which
// become the kept ones. A carry out of the first digit makes a power of ten.
void carry(Decimal& decimal, int kept) {
  decimal.count = kept;
  int at = kept - 1;
  while (at >= 0 && decimal.digits[at] == '9') decimal.digits[at--] = '0';
  if (at >= 0) {
    decimal.digits[at]++;
    return;
  }
  decimal.digits[0] = '1';
  for (int i = 1; i <= kept; i++) decimal.digits[i] = '0';
  decimal.count = kept + 1;
  decimal.exponent++;
}

// The magnitude's 18 significant digits, rounded to the nearest with halves
// away from zero like the rounding at D places; zero has none.
//
// printf's own rounding to 18 digits would take a half to the even digit, so
// more digits are asked for and rounded here. A double that is exactly half
// way between two 18-digit decimals lies between 1e-9 and 1e41, and there any
// other double differs from that half way point within its first 45 digits;
// so 45 correctly rounded digits tell a true half from a near one.
Decimal significant_digits(double magnitude) {
  Decimal decimal{{}, 0, 0};
  if (magnitude == 0) return decimal;
  char form[64];  // d.<44 digits>e+ddd
  std::snprintf(form, sizeof form, "%.*e", PRINTED_DIGITS - 1, magnitude);
  const char* exponent = form + PRINTED_DIGITS + 2;  // after the "e"
  const bool negative = *exponent == '-';
  int value = 0;
  for (exponent++; *exponent >= '0' && *exponent <= '9'; exponent++) value = value * 10 + (*exponent - '0');
  decimal.exponent = negative ? -value : value;

  decimal.digits[0] = form[0];
  for (int i = 1; i < SIGNIFICANT_DIGITS; i++) decimal.digits[i] = form[i + 1];
  decimal.count = SIGNIFICANT_DIGITS;
  if (form[SIGNIFICANT_DIGITS + 1] >= '5') carry(decimal, SIGNIFICANT_DIGITS);
  return decimal;
}

// Rounds at the place 10 to the power -decimals, half away from zero.
void round_at(Decimal& decimal, int decimals) {
  const int kept = decimal.exponent + decimals + 1;
  if (kept >= decimal.count) return;
  if (kept < 0) {
    decimal.count = 0;
    return;
  }
  const bool up = decimal.digits[kept] >= '5';
  decimal.count = kept;
  if (up) carry(decimal, kept);
}

char digit_at(const Decimal& decimal, int index) {
  return index >= 0 && index < decimal.count ? decimal.digits[index] : '0';
}

int copy(char* text, const char* bytes) {
  int length = 0;
  while (bytes[length] != '\0') {
    text[length] = bytes[length];
    length++;
  }
  return length;
}

// NaN and the infinities have no digits; they are written as words. A
// negative number of decimals counts as 0.
int fixed_text(char* text, double value, std::int16_t decimals) {
  if (std::isnan(value)) return copy(text, "NaN");
  if (std::isinf(value)) return copy(text, value < 0 ? "-Inf" : "Inf");
  int places = decimals < 0 ? 0 : decimals > MAX_DECIMALS ? MAX_DECIMALS : decimals;
  int length = 0;
  if (value < 0) text[length++] = '-';
  Decimal decimal = significant_digits(std::fabs(value));
  round_at(decimal, places);
  if (decimal.count == 0 || decimal.exponent < 0) {
    text[length++] = '0';
  } else {
    for (int place = decimal.exponent; place >= 0; place--) {
      text[length++] = digit_at(decimal, decimal.exponent - place);
    }
  }
  if (places > 0) {
    text[length++] = '.';
    for (int place = 1; place <= places; place++) {
      text[length++] = digit_at(decimal, decimal.exponent + place);
    }
  }
  return length;
}

}  // namespace

void write_fixed(TextFile& file, double value, std::int16_t width, std::int16_t decimals) {
  if (!begin_write(file)) return;
  char text[FIXED_CAPACITY];
  const int length = fixed_text(text, value, decimals);
  put_field(file, text, static_cast<std::uint32_t>(length), width);
  end_write(file);
}
