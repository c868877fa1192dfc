#include "serial/ports/name_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <optional>
#include <string>

namespace {

TEST(NameTextTest, CaseBlindComparesFoldAToZOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"COM3", "COM3", true},
      {"com3", "COM3", true},
      {"Com3", "cOM3", true},
      {"\\\\.\\com10", "\\\\.\\COM10", true},
      {"COM3", "COM30", false},
      {"COM3", "COM", false},
      {"", "", true},
      {"", "COM1", false},
      // Only A-Z fold: the other characters compare as they stand, however
      // near they look ('[' and '{' are '@'+27 and '`'+27; the UTF-8 bytes of
      // "é" and "É" differ).
      {"COM[", "com{", false},
      {"@", "`", false},
      {"\xC3\xA9", "\xC3\x89", false},
      {"Empf\xC3\xA4nger", "EMPF\xC3\xA4NGER", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(SameNoCase(c.a, c.b), c.same);
    EXPECT_EQ(SameNoCase(c.b, c.a), c.same);
  }
}

TEST(NameTextTest, APrefixMatchesWhateverTheCaseOfEitherSide) {
  struct Case {
    const char* text;
    const char* prefix;
    bool starts;
  };
  const Case cases[] = {
      {"rfc2217://pi:3333", "rfc2217://", true},
      {"RFC2217://pi:3333", "rfc2217://", true},
      {"rfc2217://pi:3333", "RFC2217://", true},
      {"Socket://pi:1", "socket://", true},
      {"usb\\vid_10c4&pid_ea60\\0001", "USB", true},
      {"VID_0403", "vid_", true},
      {"FTDI FT232R USB UART", "ftdi", true},
      {"COM", "COM", true},
      {"anything", "", true},
      {"CO", "COM", false},
      {"XCOM1", "COM", false},
      {"rfc2217:/pi", "rfc2217://", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
  }
}

// A locale whose upper case of single bytes reaches beyond ASCII (Latin-1,
// Windows' code page 1252) must not make two names one.
TEST(NameTextTest, TheLocaleDoesNotChangeACompare) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  bool folds = false;
  // Asked at run time: the compiler may take toupper of a constant for the C
  // locale's.
  volatile int e_acute = 0xE9;
  for (const char* name : {"de_DE.ISO-8859-1", "en_US.ISO-8859-1", ".1252"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr && std::toupper(e_acute) == 0xC9) {
      folds = true;
      break;
    }
  }
  const bool same_accented = SameNoCase("\xE9", "\xC9");  // é and É in Latin-1
  const bool same_plain = SameNoCase("com\xE9", "COM\xE9");
  std::setlocale(LC_CTYPE, before.c_str());
  if (!folds) GTEST_SKIP() << "no locale here whose upper case goes beyond ASCII";
  EXPECT_FALSE(same_accented);
  EXPECT_TRUE(same_plain);
}

TEST(NameTextTest, DigitsAreZeroToNineAndHexDigitsAddAToFInEitherCase) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    EXPECT_EQ(IsDigit(ch), digit) << c;
    EXPECT_EQ(IsHexDigit(ch), hex) << c;
  }
  struct Case {
    const char* text;
    bool all_digits;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"4800", true, 4800},
      {"007", true, 7},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", true, std::nullopt},  // one beyond 64 bits
      {"99999999999999999999", true, std::nullopt},
      {"", false, std::nullopt},
      {"+1", false, std::nullopt},
      {"-1", false, std::nullopt},
      {" 1", false, std::nullopt},
      {"1 ", false, std::nullopt},
      {"12a", false, std::nullopt},
      {"0x10", false, std::nullopt},
      {"\xD9\xA3", false, std::nullopt},  // an Arabic-Indic digit three
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AllDigits(c.text), c.all_digits);
    EXPECT_EQ(DecimalValue(c.text), c.value);
  }
}

}  // namespace
