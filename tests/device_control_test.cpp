/*
 * Settles how line settings written as text are built and read back: DeviceControlDefinition joins
 * a port and a rate text into one definition, and ParseDeviceControl turns a definition into a
 * LineConfig or into nothing. Two tables, one of accepted and one of refused definitions, feed the
 * same parametrized test. The last tests check the builder's exact text, the round trip through
 * both functions, and ParsePlainRate on its own.
 */
#include "domain/device_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using Parity = LineConfig::Parity;

// An empty expected value means the definition must be refused. LineConfig{4800} names only the
// rate, so its other fields keep their defaults, which these rows require to be 8 data bits, no
// parity and 1 stop bit.
struct ParseCase {
  const char* definition;
  std::optional<LineConfig> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ParseCase. The quotes make a leading or trailing blank visible in a failure.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.definition << '"'; }

class ParseDeviceControlTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseDeviceControlTest, ReadsDefinition) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(ParseDeviceControl(c.definition), c.expected);
}

// In "/tmp/a: b: baud=9600 ..." a split at the first colon and blank would leave "b: baud=9600
// ..." as the settings; the expected 9600 holds only if the port name may run up to the last one.
INSTANTIATE_TEST_SUITE_P(
    Applicable, ParseDeviceControlTest,
    testing::Values(
        ParseCase{"COM1: baud=4800 parity=N data=8 stop=1", LineConfig{4800}},
        ParseCase{"COM5: baud=115200 parity=N data=8 stop=1", LineConfig{115200}},
        ParseCase{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0: baud=4800 parity=N "
                  "data=8 stop=1",
                  LineConfig{4800}},
        // Device paths may hold colons, blanks and '=' too: they still only name the port.
        ParseCase{"/tmp/my gps: baud=9600 parity=N data=8 stop=1", LineConfig{9600}},
        ParseCase{"/tmp/a: b: baud=9600 parity=N data=8 stop=1", LineConfig{9600}},
        ParseCase{"/dev/serial/by-id/usb-a=b_port0: baud=115200 parity=N data=8 stop=1",
                  LineConfig{115200}},
        ParseCase{"COM2: baud=4800 parity=E data=7 stop=2", LineConfig{4800, 7, Parity::Even, 2}},
        ParseCase{"COM2: baud=1200 parity=O data=5 stop=1", LineConfig{1200, 5, Parity::Odd, 1}},
        // Not a shorthand for 4800: the device refuses a rate it cannot run at.
        ParseCase{"COM1: baud=48 parity=N data=8 stop=1", LineConfig{48}}));

// 4294967296 is 2^32, one more than a 32-bit rate can hold, so it must be refused and not wrap to
// 0. Data bits 4 and 9 lie just outside the accepted 5 to 8.
INSTANTIATE_TEST_SUITE_P(
    NotApplicable, ParseDeviceControlTest,
    testing::Values(
        // An empty rate item: no rate selected.
        ParseCase{"COM1: baud= parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=fast parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=0 parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=04800 parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=-4800 parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=4800.0 parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=99999999999 parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=4294967296 parity=N data=8 stop=1", std::nullopt},
        // Only the form the engine writes: every key, in its order, once.
        ParseCase{"COM1: parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=4800", std::nullopt},
        ParseCase{"COM1: stop=1 data=8 parity=N baud=9600", std::nullopt},
        ParseCase{"COM1: BAUD=4800 parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=4800 parity=N data=8 stop=1 xon=on", std::nullopt},
        ParseCase{"COM1: baud=4800 parity=N data=8 stop=1 ", std::nullopt},
        ParseCase{"COM1: baud=4800  parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1:baud=4800 parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=4800 parity=n data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=4800 parity=M data=8 stop=1", std::nullopt},
        ParseCase{"COM1: baud=4800 parity=N data=9 stop=1", std::nullopt},
        ParseCase{"COM1: baud=4800 parity=N data=4 stop=1", std::nullopt},
        ParseCase{"COM1: baud=4800 parity=N data=8 stop=1.5", std::nullopt},
        ParseCase{"COM1: baud=4800 parity=N data=8 stop=3", std::nullopt},
        ParseCase{": baud=4800 parity=N data=8 stop=1", std::nullopt},
        ParseCase{"baud=4800 parity=N data=8 stop=1", std::nullopt},
        ParseCase{"COM1", std::nullopt}, ParseCase{"", std::nullopt},
        ParseCase{"COM1: 96,n,8,1", std::nullopt}));

TEST(DeviceControlDefinitionTest, JoinsPortAndRateText) {
  EXPECT_EQ(DeviceControlDefinition("COM1", "4800"), "COM1: baud=4800 parity=N data=8 stop=1");
  EXPECT_EQ(DeviceControlDefinition("/dev/ttyUSB0", "115200"),
            "/dev/ttyUSB0: baud=115200 parity=N data=8 stop=1");
  // An empty rate item gives a definition that cannot be applied.
  EXPECT_EQ(DeviceControlDefinition("COM1", ""), "COM1: baud= parity=N data=8 stop=1");
  // The builder takes the empty rate without complaint; the refusal comes only from the parser.
  EXPECT_EQ(ParseDeviceControl(DeviceControlDefinition("COM1", "")), std::nullopt);
}

TEST(DeviceControlDefinitionTest, EveryRateOfThePortListReadsBack) {
  for (const char* rate : {"1200", "4800", "9600", "19200", "57600", "115200"}) {
    const auto config = ParseDeviceControl(DeviceControlDefinition("COM2", rate));
    // Ends the test on a refused rate, since reading *config from an empty optional is undefined.
    ASSERT_TRUE(config.has_value()) << rate;
    EXPECT_EQ(*config, LineConfig{static_cast<uint32_t>(std::stoul(rate))}) << rate;
  }
}

TEST(PlainRate, OnlyDigitsWithoutALeadingZero) {
  EXPECT_EQ(ParsePlainRate("4800"), 4800u);
  EXPECT_EQ(ParsePlainRate("4294967295"), 4294967295u);
  for (const char* text : {"", "0", "0004800", "+4800", "4800 ", " 4800", "4e3", "4294967296"}) {
    EXPECT_EQ(ParsePlainRate(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
