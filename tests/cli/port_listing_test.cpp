/*
 * Checks how found serial ports are described and written out, as tab-separated lines for scripts
 * or as an aligned table for a terminal. The listing tests build identities by hand and compare
 * the whole text WritePortListing produces, so each tab, pad and line end counts. The latency
 * tests pin the note's wording, rounding and threshold. The last test takes the other path: it
 * fills a fake device tree, has DescribePorts read identities from it, then repeats the search
 * while one adapter vanishes in mid-read.
 */
#include "cli/port_listing.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/device_tree.h"

namespace {

// The 62-character length of this name sets the column widths in the verbose table, where the
// expected padding is computed from its size.
const std::string kFtdiById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// The ports as a search on a machine with a 16550 on board, an FTDI
// adapter and a Prolific one would list them.
std::vector<ListedPort> Ports() {
  // Tests pick these entries by index: 0 has a UART type but no USB ids, 1 has an empty identity,
  // 2 is listed under its by-id link rather than its device, and 3 has no serial number.
  PortIdentity uart;
  uart.device = "/dev/ttyS0";
  uart.driver = "serial";
  uart.uart_type = "16550A";
  PortIdentity ftdi;
  ftdi.device = "/dev/ttyUSB0";
  ftdi.by_id = kFtdiById;
  ftdi.driver = "ftdi_sio";
  ftdi.vendor_id = "0403";
  ftdi.product_id = "6001";
  ftdi.manufacturer = "FTDI";
  ftdi.product = "FT232R USB UART";
  ftdi.serial_number = "A50285BI";
  PortIdentity prolific;
  prolific.device = "/dev/ttyUSB1";
  prolific.driver = "pl2303";
  prolific.vendor_id = "067b";
  prolific.product_id = "2303";
  prolific.manufacturer = "Prolific";
  prolific.product = "USB-Serial Controller";
  return {{"COM1", uart}, {"COM2", {}}, {kFtdiById, ftdi}, {"/dev/ttyUSB1", prolific}};
}

// Calls pass two bare flags, terminal first and verbose second.
std::string Listing(const std::vector<ListedPort>& ports, bool terminal, bool verbose) {
  std::ostringstream out;
  WritePortListing(out, ports, {.terminal = terminal, .verbose = verbose});
  return out.str();
}

TEST(PortListingTest, ForScriptsOneTabSeparatedLineAPortWithEveryField) {
  // Four fields make three tabs even when they are empty, as for COM2, so a script can split by
  // position. Verbose output has seven fields and six tabs.
  EXPECT_EQ(Listing(Ports(), false, false),
            "COM1\t16550A UART (serial)\t\t\n"
            "COM2\t\t\t\n" +
                kFtdiById + "\tFTDI FT232R USB UART\t0403:6001\tA50285BI\n"
                "/dev/ttyUSB1\tProlific USB-Serial Controller\t067b:2303\t\n");
  std::vector<ListedPort> ports = Ports();
  ports[2].identity.latency_timer_ms = 16;
  EXPECT_EQ(Listing(ports, false, true),
            "COM1\t16550A UART (serial)\t\t\t/dev/ttyS0\t\t\n"
            "COM2\t\t\t\t\t\t\n" +
                kFtdiById + "\tFTDI FT232R USB UART\t0403:6001\tA50285BI\t/dev/ttyUSB0\t" +
                kFtdiById + "\t16 ms\n"
                "/dev/ttyUSB1\tProlific USB-Serial Controller\t067b:2303\t\t/dev/ttyUSB1\t\t\n");
}

TEST(PortListingTest, OnATerminalAlignedColumnsUnderAHeading) {
  // The FTDI entry is left out to keep the name column short: "/dev/ttyUSB1" is 12 characters,
  // plus a gap of two. Rows end at their last filled field, with no trailing blanks.
  const std::vector<ListedPort> ports = {Ports()[0], Ports()[1], Ports()[3]};
  EXPECT_EQ(Listing(ports, true, false),
            "PORT          DESCRIPTION                     VID:PID    SERIAL\n"
            "COM1          16550A UART (serial)\n"
            "COM2\n"
            "/dev/ttyUSB1  Prolific USB-Serial Controller  067b:2303\n");
  // The LATENCY heading stays although neither port has a timer value.
  EXPECT_EQ(Listing({Ports()[0], Ports()[2]}, true, true),
            "PORT" + std::string(kFtdiById.size() - 4, ' ') +
                "  DESCRIPTION           VID:PID    SERIAL    DEVICE        BY-ID" +
                std::string(kFtdiById.size() - 5, ' ') + "  LATENCY\n"
                "COM1" + std::string(kFtdiById.size() - 4, ' ') +
                "  16550A UART (serial)                       /dev/ttyS0\n" +
                kFtdiById + "  FTDI FT232R USB UART  0403:6001  A50285BI  /dev/ttyUSB0  " +
                kFtdiById + "\n");
}

// An adapter whose latency timer holds each reply: the listing says what it
// costs under the table, for a person; a script gets the field alone.
TEST(PortListingTest, ALatencyTimerThatCostsTimeIsExplainedUnderTheTable) {
  std::vector<ListedPort> ports(3);
  ports[0].name = "COM1";
  ports[1].name = "COM4";
  ports[1].identity.latency_timer_ms = 16;
  ports[2].name = "COM7";
  ports[2].identity.latency_timer_ms = 1;
  const std::string note = LatencyTimerNote("COM4", 16);
  // LATENCY starts at column 51, counted from zero, so a four-letter name is followed by 47
  // blanks. Only COM4 gets a note; 1 ms is too short to earn one.
  EXPECT_EQ(Listing(ports, true, true),
            std::string("PORT  DESCRIPTION  VID:PID  SERIAL  DEVICE  BY-ID  LATENCY\n") +
                "COM1\n"
                "COM4" + std::string(47, ' ') + "16 ms\n"
            "COM7" + std::string(47, ' ') + "1 ms\n"
            "\n" + note);
  EXPECT_EQ(Listing(ports, false, true), "COM1\t\t\t\t\t\t\nCOM4\t\t\t\t\t\t16 ms\nCOM7\t\t\t\t\t\t1 ms\n");
  // Not without -v.
  EXPECT_EQ(Listing(ports, true, false), "PORT  DESCRIPTION  VID:PID  SERIAL\nCOM1\nCOM4\nCOM7\n");
}

// Each reply waits up to the timer on top of the 90.3 ms that a 1034-byte
// frame and its 6-byte reply take at 115200 baud.
TEST(LatencyTimerNoteTest, SaysWhatTheTimerCostsOnceItIsAboveAFewMs) {
  // At ten bits a byte, 1040 bytes take 10400 / 115200 s, or 90.3 ms. The share is rounded to the
  // nearest percent: 16 / 90.3 is 17.7%, shown as 18%.
  EXPECT_EQ(LatencyTimerNote("COM4", 16),
            "COM4: its adapter's latency timer is 16 ms: each reply to a frame may wait up to 16 ms in the "
            "adapter, 18% on top of the 90.3 ms a frame and its reply take at 115200 baud.\n"
            "  Set it to 1 ms: Device Manager, the port's Properties, Port Settings, Advanced, "
            "\"Latency Timer (msec)\".\n");
  // 3 ms is the shortest timer that gets a note, and 255 ms shows that the share may pass 100%.
  const std::pair<unsigned, const char*> shares[] = {{3, "3%"}, {4, "4%"}, {10, "11%"}, {32, "35%"}, {255, "282%"}};
  for (const auto& [timer, share] : shares) {
    const std::string text = LatencyTimerNote("COM4", timer);
    EXPECT_NE(text.find(" is " + std::to_string(timer) + " ms:"), std::string::npos) << text;
    // The leading comma and blank keep "3%" from matching the end of a longer number such as
    // "13%".
    EXPECT_NE(text.find(std::string(", ") + share + " on top of"), std::string::npos) << text;
  }
  for (unsigned timer : {0u, 1u, 2u}) EXPECT_EQ(LatencyTimerNote("COM4", timer), "") << timer;
}

TEST(PortListingTest, ColumnsCountCharactersNotBytes) {
  std::vector<ListedPort> ports = Ports();
  ports[1].identity.vendor_id = "1209";
  ports[1].identity.product_id = "0001";
  // Nine characters in ten bytes, so padding by bytes would put this row's VID:PID one column too
  // far left.
  ports[1].identity.product = "Empfänger";  // one character in two bytes
  const std::vector<ListedPort> two = {ports[1], ports[3]};
  EXPECT_EQ(Listing(two, true, false),
            "PORT          DESCRIPTION                     VID:PID    SERIAL\n"
            "COM2          Empfänger                       1209:0001\n"
            "/dev/ttyUSB1  Prolific USB-Serial Controller  067b:2303\n");
}

// Pulls the adapter on ttyUSB0 out at the first attribute read.
class UnpluggingReader : public PortIdentityReader {
 public:
  // Holds a reference to the tree, which must outlive the reader.
  explicit UnpluggingReader(DeviceTree& tree) : PortIdentityReader(tree.Root().string()), tree_(tree) {}

 protected:
  std::optional<std::string> ReadAttribute(const std::string& path) const override {
    // Matches both the tty's name and its USB device "1-2", so the removal does not depend on
    // which attribute is read first.
    if (path.find("ttyUSB0") != std::string::npos || path.find("1-2") != std::string::npos) {
      tree_.Remove("ttyUSB0");
    }
    // The read goes on after the removal, so even the read that triggers it meets a tree without
    // the port.
    return PortIdentityReader::ReadAttribute(path);
  }

 private:
  DeviceTree& tree_;
};

TEST(DescribePortsTest, KeepsTheSearchOrderAndLeavesOutAPortThatWentAway) {
  DeviceTree tree("port_listing");
  tree.AddUart("ttyS0", /*pnp=*/true, /*type=*/4);
  tree.AddUsb("ttyUSB0", {"1-2", "ftdi_sio", "0403", "6001", {{"product", "FT232R USB UART"}}, "",
                          "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"});
  tree.AddUsb("ttyUSB1", {"1-3", "pl2303", "067b", "2303", {}, "", ""});

  // COM2 and "/tmp/x" have no entry in the tree, yet both passes must keep them: a port is dropped
  // for vanishing, not for lacking a description.
  const std::vector<std::string> names = {"COM1", "COM2", kFtdiById, "/dev/ttyUSB1", "/tmp/x"};
  const std::vector<ListedPort> all = DescribePorts(names, PortIdentityReader(tree.Root().string()));
  ASSERT_EQ(all.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(all[i].name, names[i]);
  EXPECT_EQ(all[0].identity.Description(), "16550A UART (serial)");
  EXPECT_EQ(all[2].identity.device, "/dev/ttyUSB0");
  EXPECT_EQ(all[3].identity.VidPid(), "067b:2303");

  // This pass changes the tree, so it has to follow the one that expects all five names.
  const std::vector<ListedPort> after = DescribePorts(names, UnpluggingReader(tree));
  std::vector<std::string> listed;
  for (const ListedPort& port : after) listed.push_back(port.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"COM1", "COM2", "/dev/ttyUSB1", "/tmp/x"}));
}

}  // namespace
