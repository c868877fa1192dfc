#include <gtest/gtest.h>

#include "upload/port_checks.h"

namespace {

std::vector<std::string> Ports(size_t count) {
  std::vector<std::string> ports;
  for (size_t i = 1; i <= count; ++i) ports.push_back("COM" + std::to_string(i));
  return ports;
}

// The search counts ports in 8 bits: a 256th port would wrap its count to 0
// and no port would be searched.
TEST(PortList, KeepsTheFirst255PortsInOrderAndShorterListsWhole) {
  for (size_t count : {0u, 5u, 255u, 256u, 1000u}) {
    std::vector<std::string> ports = Ports(count);
    CapPortList(ports);
    const std::vector<std::string> expected = Ports(std::min<size_t>(count, 255));
    EXPECT_EQ(ports, expected) << count << " ports";
  }
}

}  // namespace
