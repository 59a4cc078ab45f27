// String.PrintfInt and String.PrintfFloat: the format walk, every conversion
// against the C library's printf where the two agree, and the %g choice where
// they deliberately differ.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "core/encoding.h"
#include "lib_fixture.h"
#include "libs/core/string_lib.h"

namespace core_lib_test {
namespace printf_test {

using libs::core_lib::printf_format;
using libs::core_lib::PrintfValue;

// The int32_t held by PrintfValue is what makes the integer conversions fit. The format's length
// is passed along, so it needs no closing zero byte.
std::string fmt_int(std::string_view format, int32_t v) {
  return printf_format({reinterpret_cast<const uint8_t*>(format.data()), format.size()}, PrintfValue{v});
}
// The same call with a float inside, so that only the floating-point conversions can take the
// value.
std::string fmt_float(std::string_view format, float v) {
  return printf_format({reinterpret_cast<const uint8_t*>(format.data()), format.size()}, PrintfValue{v});
}

TEST(Printf, IntegerConversions) {
  struct Case {
    const char* format;
    int32_t value;
    std::string out;
  };
  // One value is given, and the first conversion that fits takes it: "%ld %d" gives "7 %d". A
  // conversion of the wrong kind is copied as it stands and leaves the value for later, so "%f %d"
  // gives "%f 7". Precision pads before width: 7 under "%5.3d" becomes 007, then two spaces make
  // it five wide. A given precision switches the 0 flag off, as in "%05.2d". For %c only the low
  // byte counts: 0x141 gives 0x41, "A".
  const Case cases[] = {
      {"%5d|", 42, "   42|"},
      {"%-5d|", 42, "42   |"},
      {"%05d", -42, "-0042"},
      {"%5.3d", 7, "  007"},
      {"%+d", 5, "+5"},
      {"% d", 5, " 5"},
      {"%+ d", 5, "+5"},
      {"%.0d", 0, ""},
      {"%5.0d", 0, "     "},
      {"%#x", 0, "0"},
      {"%#x", 255, "0xff"},
      {"%#X", 255, "0XFF"},
      {"%#o", 8, "010"},
      {"%#.0o", 0, "0"},
      {"%x", -1, "ffffffff"},
      {"%u", -1, "4294967295"},
      {"%+u", 1, "1"},
      {"%d", INT32_MIN, "-2147483648"},
      {"%i", 12, "12"},
      {"%-05d|", 3, "3    |"},
      {"%05.2d", 3, "   03"},
      {"%ld %d", 7, "7 %d"},
      {"%hhd", 7, "7"},
      {"%zjtlh", 7, "%zjtlh"},
      {"%f %d", 7, "%f 7"},
      {"100%%: %d", 3, "100%: 3"},
      {"%d %%", 3, "3 %"},
      {"%d %% %x", 3, "3 % %x"},
      {"abc%", 1, "abc%"},
      {"%5", 1, "%5"},
      {"%-", 1, "%-"},
      {"%.", 1, "%."},
      {"%c", 65, "A"},
      {"%3c|", 65, "  A|"},
      {"%-3c|", 65, "A  |"},
      {"%03c", 65, "  A"},
      {"%c", 0x141, "A"},
      {"a%cb", 0, "a"},  // the NUL ends the text
      {"\x82\xA0%d\x82\xA2", 5,
       "\x82\xA0"
       "5\x82\xA2"},
  };
  for (const Case& c : cases) {
    std::string got = fmt_int(c.format, c.value);
    // The library cuts at the first NUL, as the script sees it.
    got = got.substr(0, got.find('\0'));
    EXPECT_EQ(got, c.out) << c.format << " " << c.value;
  }
  // Width is capped at 4096: 4095 spaces and the digit. Precision is capped at 256 digits in the
  // same way on the next line.
  EXPECT_EQ(fmt_int("%99999d", 1), std::string(4095, ' ') + "1");
  EXPECT_EQ(fmt_int("%.99999d", 1), std::string(255, '0') + "1");
}

TEST(Printf, FloatConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* format;
    float value;
    std::string out;
  };
  // Exact ties go to the even digit: 2.5 gives 2, 3.5 gives 4, and 0.25 with one decimal gives
  // 0.2. The 0 flag pads nan and inf with spaces instead of zeros. A plus or space flag shows on
  // inf but not on nan. The last row asks for 300 decimals and gets 256, the cap on precision.
  const Case cases[] = {
      {"%f", 1.5f, "1.500000"},
      {"%.2f", 3.14159f, "3.14"},
      {"%08.3f", -3.14159f, "-003.142"},
      {"%#.0f", 3.0f, "3."},
      {"%.0f", 2.5f, "2"},
      {"%.0f", 3.5f, "4"},
      {"%e", 12345.678f, "1.234568e+04"},
      {"%E", 0.0f, "0.000000E+00"},
      {"%.0e", 5.0f, "5e+00"},
      {"%#.0e", 5.0f, "5.e+00"},
      {"%e", 1e-40f, "9.999946e-41"},
      {"%g", 100000.0f, "100000"},
      {"%g", 1000000.0f, "1e+06"},
      {"%g", 0.5f, "0.5"},
      {"%g", 0.0f, "0"},
      {"%g", -0.0f, "-0"},
      {"%G", 0.00001f, "1E-05"},
      {"%#g", 1.0f, "1.00000"},
      {"%#.1g", 3.0f, "3."},
      {"%#.0g", 50000.0f, "5.e+04"},
      {"%#g", 1e10f, "1.00000e+10"},
      {"%.0g", 123.0f, "1e+02"},
      {"%.3g", 1234.5f, "1.23e+03"},
      {"%05f", nan, "  nan"},
      {"%+f", nan, "nan"},
      {"% f", nan, "nan"},
      {"%-6f|", nan, "nan   |"},
      {"%F", inf, "INF"},
      {"%E", -inf, "-INF"},
      {"%+g", inf, "+inf"},
      {"%06f", -inf, "  -inf"},
      {"%f", -0.0f, "-0.000000"},
      {"%+.1f", 0.25f, "+0.2"},
      {"% .1f", 0.25f, " 0.2"},
      {"%d", 1.0f, "%d"},
      {"%d %f", 1.0f, "%d 1.000000"},
      {"%.300f", 1.0f, "1." + std::string(256, '0')},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_float(c.format, c.value), c.out) << c.format << " " << c.value;
}

// %g picks its notation by the exponent of the value before rounding; C by
// the exponent after rounding to the precision. Rows: (format, value, ours, C's).
TEST(Printf, GeneralNotationDiffersFromCWhereRoundingCrossesAPowerOfTen) {
  struct Case {
    const char* format;
    float value;
    const char* ours;
    const char* c;
  };
  // For 999999.5 the value's own exponent is 5, below the precision of 6, so the notation is fixed
  // with no decimals and rounds to 1000000. C rounds first, gets 1.00000e+06, and takes exponent 6
  // as the reason for e notation. At the small end 0.0001f is a little under 1e-4, so its own
  // exponent is -5 and e notation is chosen, while C rounds up to exponent -4 and stays fixed.
  const Case cases[] = {
      {"%g", 0.0001f, "1e-04", "0.0001"},  // the float lies just below 1/10000
      {"%g", 999999.5f, "1000000", "1e+06"}, {"%.2g", 99.5f, "100", "1e+02"},
      {"%.1g", 9.5f, "10", "1e+01"},         {"%G", 9.9999996e-5f, "1E-04", "0.0001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt_float(c.format, c.value), c.ours) << c.format << " " << c.value;
    char buf[64];
    // A float passed through "..." becomes a double anyway; the cast makes it plain, and the value
    // does not change.
    std::snprintf(buf, sizeof buf, c.format, static_cast<double>(c.value));
    // Checks the C side as well, so that each row proves a real difference and not just our own
    // output.
    EXPECT_STREQ(buf, c.c) << "the C library's answer for " << c.format;
  }
}

// Every flag set, width, precision and conversion over a spread of values,
// against the C library's snprintf. %g rows are compared where C's rounded
// exponent is the exponent of the value itself (elsewhere they differ by
// design; see above).
TEST(Printf, AgreesWithTheCLibrary) {
  // Includes flags that override each other, such as "-0", where the minus wins, and all of them
  // at once.
  const char* flag_sets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", " #", "+-#0 "};
  const char* widths[] = {"", "1", "8", "20"};
  // "." alone means precision 0, which is not the same as leaving the precision out.
  const char* precisions[] = {"", ".", ".0", ".1", ".3", ".12"};
  const int32_t ints[] = {0, 1, -1, 7, -42, 255, 4096, 123456789, INT32_MAX, INT32_MIN};
  const float floats[] = {0.0f,      -0.0f, 1.0f,          0.5f,   2.5f, -3.14159f, 12345.678f, 1e-5f,    1.5e-7f,
                          123456.0f, 1e20f, 3.4028235e38f, 1e-40f, 0.1f, 0.375f,    -99.99f,    6.02e23f, 1.0f / 3.0f};
  for (const char* flags : flag_sets) {
    for (const char* width : widths) {
      for (const char* precision : precisions) {
        for (char conv : std::string("diuoxXc")) {
          // The angle brackets make padding on either side visible and show that the text around
          // the conversion is copied.
          const std::string format = fmt::format("<%{}{}{}{}>", flags, width, precision, conv);
          for (int32_t v : ints) {
            char buf[512];
            if (conv == 'c' && (v & 0xFF) == 0) continue;  // C writes the NUL the library cuts at
            // The argument type has to match the conversion: c, d and i read an int, while u, o, x
            // and X read an unsigned.
            if (conv == 'c')
              std::snprintf(buf, sizeof buf, format.c_str(), v);
            else if (conv == 'd' || conv == 'i')
              std::snprintf(buf, sizeof buf, format.c_str(), v);
            else
              std::snprintf(buf, sizeof buf, format.c_str(), static_cast<unsigned>(v));
            ASSERT_EQ(fmt_int(format, v), buf) << format << " " << v;
          }
        }
        for (char conv : std::string("fFeEgG")) {
          const std::string format = fmt::format("<%{}{}{}{}>", flags, width, precision, conv);
          for (float v : floats) {
            char buf[512];
            std::snprintf(buf, sizeof buf, format.c_str(), static_cast<double>(v));
            if (conv == 'g' || conv == 'G') {
              // Turns the precision text into the number of significant digits %g uses: none given
              // means 6, and 0 counts as 1. For "." atoi sees an empty text and gives 0, so that
              // ends up as 1 too.
              const int p0 = precision[0] == 0 ? 6 : std::atoi(precision + 1);
              const int p = p0 == 0 ? 1 : p0;
              char e[64];
              // Lets the C library round to p significant digits, which is one digit before the
              // point and p - 1 after it, and then reads the exponent it printed.
              std::snprintf(e, sizeof e, "%.*e", p - 1, std::fabs(static_cast<double>(v)));
              const int rounded = std::atoi(std::strchr(e, 'e') + 1);
              const double m = std::fabs(static_cast<double>(v));
              // Zero is handled apart because log10(0) is minus infinity and cannot be cast to
              // int.
              const int exact = m == 0 ? 0 : static_cast<int>(std::floor(std::log10(m)));
              // For example, -99.99 with three digits rounds to 1.00e+02, exponent 2, while the
              // value's own exponent is 1, so it is skipped. With twelve digits both are 1 and it
              // is compared.
              if (rounded != exact) continue;
            }
            ASSERT_EQ(fmt_float(format, v), buf) << format << " " << v;
          }
        }
      }
    }
  }
}

TEST(Printf, LibraryFunctions) {
  LibFixture f(libs::core_lib::register_string_library());
  auto S = [](std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; };
  struct Row {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  // Arguments are loosely typed in two places: a Bool counts as an int, and a Raw cell is read as
  // the bits of a float. An Int is not accepted as a float, nor a Float as an int. The number of
  // arguments is checked before their types.
  const Row rows[] = {
      {"PrintfInt", {S("[%03d]"), cell::Int{7}}, "String(\"[007]\")"},
      {"PrintfInt", {S("%d"), cell::Bool{true}}, "String(\"1\")"},
      {"PrintfFloat", {S("%.1f"), cell::Float{2.25f}}, "String(\"2.2\")"},
      {"PrintfFloat", {S("%.1f"), cell::Raw{0x40100000}}, "String(\"2.2\")"},  // the bits of 2.25
      {"PrintfInt", {S("%d")}, "VM error: String.PrintfInt: expected at least 2 arguments, got 1"},
      {"PrintfFloat", {}, "VM error: String.PrintfFloat: expected at least 2 arguments, got 0"},
      {"PrintfInt", {cell::Int{1}, cell::Int{1}}, "VM error: expected string HLL arg, got Int(1)"},
      {"PrintfInt", {S("%d"), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"PrintfFloat", {S("%f"), cell::Int{1}}, "VM error: expected float HLL arg, got Int(1)"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);
}

// The walk over formats the C comparison does not reach: conversions the
// routine does not know, modifiers in any number, the limits, and the one
// value taken by the first conversion that fits.
TEST(Printf, FormatWalkEdges) {
  struct Case {
    const char* format;
    int32_t value;
    std::string out;
  };
  // An unknown conversion is copied with its width and precision: "%5.2s" stays whole, and the
  // value waits for %d. The modifiers h, j, l, t and z may be repeated and mixed, but L is not one
  // of them. After the value is used, "%%" still shrinks to "%", so "%d%d%%%%" gives "7%d%%". "%%"
  // works only without anything between the signs: "%5%d" is copied entirely. A format that ends
  // inside a conversion keeps its tail.
  const Case ints[] = {
      {"%s %d", 7, "%s 7"},
      {"%5.2s|%-3d|", 7, "%5.2s|7  |"},
      {"%Ld %d", 7, "%Ld 7"},
      {"%qd", 7, "%qd"},
      {"%lld", 7, "7"},
      {"%hjltzx", 255, "ff"},
      {"%d%", 7, "7%"},
      {"%%%d", 7, "%7"},
      {"%d%d%%%%", 7, "7%d%%"},
      {"%e %g %x", 255, "%e %g ff"},
      {"%---5d|", 1, "1    |"},
      {"%0+0+5d", 1, "+0001"},
      {"%00005d", -1, "-0001"},
      {"%4096d", 1, std::string(4095, ' ') + "1"},
      {"%4097d", 1, std::string(4095, ' ') + "1"},
      {"%-4097d|", 1, "1" + std::string(4095, ' ') + "|"},
      {"%.256d", 1, std::string(255, '0') + "1"},
      {"%.257x", 1, std::string(255, '0') + "1"},
      {"%#.3o", 8, "010"},
      {"%#5o", 0, "    0"},
      {"%+c|% c", 66, "B|% c"},
      {"%5%d", 3, "%5%d"},
      {"%", 3, "%"},
      {"%5.", 3, "%5."},
      {"%5.3", 3, "%5.3"},
      {"%5.3l", 3, "%5.3l"},
  };
  for (const Case& c : ints) EXPECT_EQ(fmt_int(c.format, c.value), c.out) << c.format << " " << c.value;
  struct FloatCase {
    const char* format;
    float value;
    std::string out;
  };
  // Here the integer conversions are the ones left as text: "%c%f" keeps "%c" and gives the value
  // to %f. Ties again go to the even digit: 0.125 becomes 0.12 and 0.375 becomes 0.38, both being
  // exact in binary.
  const FloatCase floats[] = {
      {"%Lf", 1.0f, "%Lf"},
      {"%x %.1f %f", 1.0f, "%x 1.0 %f"},
      {"%lf", 0.5f, "0.500000"},
      {"%c%f", 0.5f, "%c0.500000"},
      {"%5.1f%%", 2.25f, "  2.2%"},
      {"%010.2e", -1.5f, "-01.50e+00"},
      {"%-9.1e|", 1.5f, "1.5e+00  |"},
      {"%G", 1e-10f, "1E-10"},
      {"%g", 123456.0f, "123456"},
      {"%g", 1234567.0f, "1.23457e+06"},
      {"%.10g", 0.1f, "0.1000000015"},
      {"%e", 3.4028235e38f, "3.402823e+38"},
      {"%.0f", 0.5f, "0"},
      {"%.0f", 1.5f, "2"},
      {"%.2f", 0.125f, "0.12"},
      {"%.2f", 0.375f, "0.38"},
      {"%#G", 0.0f, "0.00000"},
      {"%5g|", std::numeric_limits<float>::infinity(), "  inf|"},
      {"%-+6G|", -std::numeric_limits<float>::infinity(), "-INF  |"},
      {"% e", std::numeric_limits<float>::quiet_NaN(), "nan"},
      {"%E", -std::numeric_limits<float>::quiet_NaN(), "NAN"},
  };
  for (const FloatCase& c : floats) EXPECT_EQ(fmt_float(c.format, c.value), c.out) << c.format << " " << c.value;
}

// Seeded random floats of every magnitude and random precisions, flags and
// widths against the C library's snprintf (the %g rows where C's rounded
// exponent is the value's own, as above).
TEST(Printf, RandomFloatsAgreeWithTheCLibrary) {
  // The standard fixes the numbers mt19937 gives for a seed, so a failure repeats on each run. The
  // draws use % instead of the standard distributions, whose results may differ between libraries.
  std::mt19937 rng(20240519);
  const char* flag_sets[] = {"", "#", "+", " ", "0", "-", "#0", "+0", "-#"};
  const char conversions[] = {'f', 'F', 'e', 'E', 'g', 'G'};
  int compared = 0;
  for (int n = 0; n < 3000; ++n) {
    const auto bits = static_cast<uint32_t>(rng());
    // Reading random bits as a float spreads the values over all exponents, including very small
    // ones. It also yields nan and infinity, which the next line drops.
    const float v = std::bit_cast<float>(bits);
    if (!std::isfinite(v)) continue;
    const char* flags = flag_sets[rng() % std::size(flag_sets)];
    const int width = static_cast<int>(rng() % 30);
    const int precision = static_cast<int>(rng() % 18);
    for (char conv : conversions) {
      if ((conv == 'f' || conv == 'F') && std::fabs(v) > 1e12f) continue;  // long digit runs add nothing
      // A width of 0 puts a "0" after the flags, which reads as the 0 flag with no width and so
      // changes nothing in the output.
      const std::string format = fmt::format("%{}{}.{}{}", flags, width, precision, conv);
      if (conv == 'g' || conv == 'G') {
        const int p = precision == 0 ? 1 : precision;
        char e[64];
        std::snprintf(e, sizeof e, "%.*e", p - 1, std::fabs(static_cast<double>(v)));
        const double m = std::fabs(static_cast<double>(v));
        const int exact = m == 0 ? 0 : static_cast<int>(std::floor(std::log10(m)));
        // The same filter as in the table test above: rows where rounding moves the exponent
        // differ on purpose and are left out.
        if (std::atoi(std::strchr(e, 'e') + 1) != exact) continue;
      }
      char buf[512];
      std::snprintf(buf, sizeof buf, format.c_str(), static_cast<double>(v));
      // The message prints the bits, not the decimal value, so the exact float can be rebuilt from
      // a failure.
      ASSERT_EQ(fmt_float(format, v), buf) << format << " " << bits;
      ++compared;
    }
  }
  // At most 3000 x 6 = 18000 comparisons are possible. The lower bound makes sure that the skips
  // above do not quietly empty the test.
  EXPECT_GT(compared, 10000);
}

TEST(Printf, RandomIntegersAgreeWithTheCLibrary) {
  std::mt19937 rng(7);
  const char* flag_sets[] = {"", "#", "+", " ", "0", "-", "#0", "+0", "-#", " 0"};
  for (int n = 0; n < 3000; ++n) {
    // Values of every bit length, not only large ones.
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(rng()) >> (rng() % 32));
    const int32_t value = (rng() & 1) ? v : -v;
    const char* flags = flag_sets[rng() % std::size(flag_sets)];
    const int width = static_cast<int>(rng() % 20);
    // Half of the formats go without a precision, because a precision would switch off the 0 flag
    // for integers and leave it untested.
    const std::string precision = (rng() & 1) ? fmt::format(".{}", rng() % 14) : "";
    for (char conv : std::string("diuoxX")) {
      const std::string format = fmt::format("%{}{}{}{}", flags, width, precision, conv);
      char buf[512];
      // The hex, octal and unsigned conversions read the bit pattern, so negative values are cast
      // to unsigned for C. fmt_int gets the signed value and has to reach the same digits.
      if (conv == 'd' || conv == 'i')
        std::snprintf(buf, sizeof buf, format.c_str(), value);
      else
        std::snprintf(buf, sizeof buf, format.c_str(), static_cast<unsigned>(value));
      ASSERT_EQ(fmt_int(format, value), buf) << format << " " << value;
    }
  }
}

}  // namespace printf_test
}  // namespace core_lib_test
