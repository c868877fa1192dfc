/*
 * Checks how the text of a rate item becomes the settings of a serial line, without a port name in
 * between. LineConfigForRate is run over a table of accepted and a table of refused texts,
 * DeviceControlDefinition is compared as text only, and ParsePlainRate is tested for the bare
 * number.
 */
#include "domain/device_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using Parity = LineConfig::Parity;

struct RateCase {
  const char* rate_item;
  std::optional<LineConfig> expected;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << '"' << c.rate_item << '"'; }

class LineConfigForRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(LineConfigForRateTest, ReadsTheRateItem) {
  const RateCase& c = GetParam();
  EXPECT_EQ(LineConfigForRate(c.rate_item), c.expected);
}

// Each row spells out all four fields, so a change to the defaults of LineConfig cannot hide
// behind a matching default here.
INSTANTIATE_TEST_SUITE_P(
    Applicable, LineConfigForRateTest,
    testing::Values(RateCase{"4800", LineConfig{4800, 8, Parity::None, 1}},
                    RateCase{"115200", LineConfig{115200, 8, Parity::None, 1}},
                    RateCase{"4294967295", LineConfig{4294967295u, 8, Parity::None, 1}},
                    // Not a shorthand for 4800: the device refuses a rate it cannot run at.
                    RateCase{"48", LineConfig{48, 8, Parity::None, 1}}));

// 4294967296 is one past the largest rate accepted above; signs, blanks and a decimal point are
// refused even around a usable number.
INSTANTIATE_TEST_SUITE_P(
    NotApplicable, LineConfigForRateTest,
    testing::Values(
        // An empty rate item: no rate selected.
        RateCase{"", std::nullopt}, RateCase{"fast", std::nullopt}, RateCase{"0", std::nullopt},
        RateCase{"04800", std::nullopt}, RateCase{"-4800", std::nullopt}, RateCase{"+4800", std::nullopt},
        RateCase{"4800.0", std::nullopt}, RateCase{"4800 ", std::nullopt}, RateCase{" 4800", std::nullopt},
        RateCase{"99999999999", std::nullopt}, RateCase{"4294967296", std::nullopt}));

TEST(DeviceControlDefinitionTest, JoinsPortAndRateText) {
  EXPECT_EQ(DeviceControlDefinition("COM1", "4800"), "COM1: baud=4800 parity=N data=8 stop=1");
  EXPECT_EQ(DeviceControlDefinition("/dev/ttyUSB0", "115200"),
            "/dev/ttyUSB0: baud=115200 parity=N data=8 stop=1");
  // An empty rate item is named as it stands: the log shows what could not be applied.
  EXPECT_EQ(DeviceControlDefinition("COM1", ""), "COM1: baud= parity=N data=8 stop=1");
}

TEST(RateListTest, EveryRateReadsAs8N1) {
  for (const char* rate : {"1200", "4800", "9600", "19200", "57600", "115200"}) {
    const auto config = LineConfigForRate(rate);
    ASSERT_TRUE(config.has_value()) << rate;
    // std::stoul returns unsigned long, which the braces would refuse to narrow to uint32_t
    // without the cast.
    EXPECT_EQ(*config, LineConfig{static_cast<uint32_t>(std::stoul(rate))}) << rate;
  }
}

TEST(PlainRate, OnlyDigitsWithoutALeadingZero) {
  EXPECT_EQ(ParsePlainRate("4800"), 4800u);
  EXPECT_EQ(ParsePlainRate("4294967295"), 4294967295u);
  // "4e3" begins with a valid digit, so stopping at the first non-digit and keeping 4 would fail
  // here.
  for (const char* text : {"", "0", "0004800", "+4800", "4800 ", " 4800", "4e3", "4294967296"}) {
    EXPECT_EQ(ParsePlainRate(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
