#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/port_trace_names.h"

namespace {

// Each port of several gets a trace file of its own: the short name where it
// alone tells the ports apart, the whole name where it does not, and a
// number where even that meets another port's.
TEST(PortTraceNames, DistinctPortsNeverShareAFile) {
  struct Case {
    std::vector<std::string> ports;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"/dev/ttyUSB0", "/dev/ttyUSB1", "COM1"}, {"t.ttyUSB0", "t.ttyUSB1", "t.COM1"}},
      {{"/tmp/a/gps", "/tmp/b/gps"}, {"t.tmp_a_gps", "t.tmp_b_gps"}},
      {{"rfc2217://h:7000", "socket://h:7000"}, {"t.rfc2217___h_7000", "t.socket___h_7000"}},
      // "/a/gps" and "/a_gps" meet on "a_gps"; the number the later one gets
      // never takes the name of a port further on.
      {{"/a/gps", "/b/gps", "/a_gps", "/r/a_gps-2"}, {"t.a_gps", "t.b_gps", "t.a_gps-3", "t.a_gps-2"}},
      {{"/dev/a\nb", "/"}, {"t.a_b", "t.port"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports.front());
    EXPECT_EQ(PortTraceNames("t", c.ports), c.names);
  }
}

}  // namespace
