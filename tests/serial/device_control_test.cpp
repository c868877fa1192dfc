/*
 * Checks how a device definition such as "COM1: baud=4800 parity=N data=8 stop=1" is read into a
 * LineConfig and how one is built from a port and a rate. Two tables feed one parameterised test:
 * the first pairs texts with the settings expected, the second lists texts that must give no
 * settings at all. The last tests compare the built text exactly, then pass it back through the
 * parser, so that writer and reader stay in step.
 */
#include "serial/device_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// The defaults are 8N1 without flow control, so a row names just what differs. The values are
// handed to LineConfig by position and must stay in the order of its members.
LineConfig Config(uint32_t baud, char parity = 'N', int data_bits = 8, int stop_bits = 1,
                  bool xon_xoff = false, bool rts_cts = false) {
  return LineConfig{baud, parity, data_bits, stop_bits, xon_xoff, rts_cts};
}

struct ParseCase {
  const char* definition;
  // Holds nullopt where the definition must be refused.
  std::optional<LineConfig> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in ParseCase's namespace; a
// failing row then shows its definition.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.definition << '"'; }

class ParseDeviceControlTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseDeviceControlTest, ReadsDefinition) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(ParseDeviceControl(c.definition), c.expected);
}

// Keys and values are read in either case and in varied order, the port may be left out, and
// missing items fall back to 8N1. A two-digit rate is a short form: 11 gives 110, 12 gives 1200,
// 19 gives 19200. stop=1.5 is expected as 2, the field being whole. In the last row to, odsr,
// idsr, dtr and rts are accepted but leave no mark on the result.
INSTANTIATE_TEST_SUITE_P(
    Applicable, ParseDeviceControlTest,
    testing::Values(
        ParseCase{"COM1: baud=4800 parity=N data=8 stop=1", Config(4800)},
        ParseCase{"COM5: baud=115200 parity=N data=8 stop=1", Config(115200)},
        ParseCase{"COM3: STOP=1 Data=8 PARITY=n BAUD=9600", Config(9600)},
        ParseCase{"baud=19200 parity=n data=8 stop=1", Config(19200)},
        ParseCase{"COM1:baud=4800", Config(4800)},
        ParseCase{"  COM1:   baud=57600\tparity=N  ", Config(57600)},
        ParseCase{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0: baud=4800 parity=N "
                  "data=8 stop=1",
                  Config(4800)},
        // Device paths may hold blanks and '=' too: they still only name the port.
        ParseCase{"/tmp/my gps: baud=9600 parity=N data=8 stop=1", Config(9600)},
        ParseCase{"/dev/serial/by-id/usb-a=b_port0: baud=115200 parity=N data=8 stop=1",
                  Config(115200)},
        ParseCase{"COM1: baud=11", Config(110)}, ParseCase{"COM1: baud=12", Config(1200)},
        ParseCase{"COM1: baud=48", Config(4800)}, ParseCase{"COM1: baud=96", Config(9600)},
        ParseCase{"COM1: baud=19", Config(19200)},
        ParseCase{"COM2: baud=4800 parity=E data=7 stop=2", Config(4800, 'E', 7, 2)},
        ParseCase{"COM2: baud=4800 parity=o data=5 stop=1.5", Config(4800, 'O', 5, 2)},
        ParseCase{"COM2: baud=4800 parity=M", Config(4800, 'M')},
        ParseCase{"COM2: baud=4800 parity=s", Config(4800, 'S')},
        ParseCase{"COM1: baud=4800 xon=on octs=ON", Config(4800, 'N', 8, 1, true, true)},
        ParseCase{"COM1: baud=4800 xon=off octs=off", Config(4800)},
        ParseCase{"COM1: baud=4800 to=on odsr=off idsr=on dtr=hs rts=tg", Config(4800)}));

// One bad item voids the whole definition, even beside a good rate: an unknown key, a key without
// a value, data bits of 4 or 9. A rate is required, and 99999999999 is too large for 32 bits. Some
// rows are near misses of accepted ones: dtr=tg fails though rts=tg passes, and an empty port name
// before the colon fails though no port at all passes.
INSTANTIATE_TEST_SUITE_P(
    NotApplicable, ParseDeviceControlTest,
    testing::Values(ParseCase{"COM1: baud= parity=N data=8 stop=1", std::nullopt},
                    ParseCase{"COM1: parity=N data=8 stop=1", std::nullopt},
                    ParseCase{"COM1:", std::nullopt}, ParseCase{"", std::nullopt},
                    ParseCase{"COM1: baud=fast parity=N data=8 stop=1", std::nullopt},
                    ParseCase{"COM1: baud=0 parity=N data=8 stop=1", std::nullopt},
                    ParseCase{"COM1: baud=-4800", std::nullopt},
                    ParseCase{"COM1: baud=4800.0", std::nullopt},
                    ParseCase{"COM1: baud=99999999999", std::nullopt},
                    ParseCase{"COM1: baud=4800 speed=9600", std::nullopt},
                    ParseCase{"COM1: baud=4800 parity=N data=9 stop=1", std::nullopt},
                    ParseCase{"COM1: baud=4800 data=4", std::nullopt},
                    ParseCase{"COM1: baud=4800 parity=X", std::nullopt},
                    ParseCase{"COM1: baud=4800 parity=none", std::nullopt},
                    ParseCase{"COM1: baud=4800 stop=3", std::nullopt},
                    ParseCase{"COM1: baud=4800 xon=yes", std::nullopt},
                    ParseCase{"COM1: baud=4800 dtr=tg", std::nullopt},
                    ParseCase{"COM1: baud=4800 parity", std::nullopt},
                    ParseCase{"COM1: =4800", std::nullopt}, ParseCase{": baud=4800", std::nullopt},
                    ParseCase{"COM1 baud=4800", std::nullopt}, ParseCase{"garbage", std::nullopt},
                    ParseCase{"COM1: 96,n,8,1", std::nullopt}));

TEST(DeviceControlDefinitionTest, JoinsPortAndRateText) {
  EXPECT_EQ(DeviceControlDefinition("COM1", "4800"), "COM1: baud=4800 parity=N data=8 stop=1");
  EXPECT_EQ(DeviceControlDefinition("/dev/ttyUSB0", "115200"),
            "/dev/ttyUSB0: baud=115200 parity=N data=8 stop=1");
  // An empty rate item gives a definition that cannot be applied.
  EXPECT_EQ(DeviceControlDefinition("COM1", ""), "COM1: baud= parity=N data=8 stop=1");
  // The join does not check the rate; it is the parser that turns the empty one down.
  EXPECT_EQ(ParseDeviceControl(DeviceControlDefinition("COM1", "")), std::nullopt);
}

TEST(DeviceControlDefinitionTest, EveryRateOfThePortListReadsBack) {
  for (const char* rate : {"1200", "4800", "9600", "19200", "57600", "115200"}) {
    const auto config = ParseDeviceControl(DeviceControlDefinition("COM2", rate));
    // ASSERT leaves the test here, so the next line never dereferences an empty optional.
    ASSERT_TRUE(config.has_value()) << rate;
    // The expected number comes from the same text as the definition, so a rate added to the list
    // needs no second entry.
    EXPECT_EQ(*config, Config(static_cast<uint32_t>(std::stoul(rate)))) << rate;
  }
}

}  // namespace
