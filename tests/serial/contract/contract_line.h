#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/serial_device.h"

// One backend of the device interface with a far end the contract suite
// plays: a pseudo-terminal's master, a named pipe's far end, a network
// server on 127.0.0.1.
class ContractLine {
 public:
  virtual ~ContractLine() = default;
  virtual SerialDevice& Device() = 0;
  // Opens the device onto its far end with the line at `rate`, 8N1. The far
  // end takes what comes and, with line control, confirms what it is asked
  // for, but for RefusedRate().
  virtual bool Open(uint32_t rate) = 0;
  // The far end sends `bytes` (fewer than its buffer holds) and returns
  // once they are on their way to the device; false when it could not.
  virtual bool Send(const std::vector<uint8_t>& bytes) = 0;
  // The far end takes nothing more.
  virtual void StopReading() = 0;
  // The far end hangs up.
  virtual void HangUp() = 0;
  // The far end keeps back its answers to settings, where it gives any.
  virtual void WithholdAnswers() {}
  // A rate this line refuses when asked for it.
  virtual uint32_t RefusedRate() const = 0;
};

struct ContractBackend {
  std::string name;
  std::function<std::unique_ptr<ContractLine>()> make;
};

// This system's own device on its stand-in for a port.
std::vector<ContractBackend> SystemContractBackends();
// The network device through a server on 127.0.0.1: rfc2217:// and socket://.
std::vector<ContractBackend> NetworkContractBackends();
