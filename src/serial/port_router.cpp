#include "serial/port_router.h"

#include "serial/network/network_port_name.h"
#include "serial/system_serial_device.h"

PortRouter::PortRouter() : local_(MakeSystemSerialDevice()), active_(local_.get()) {}

PortRouter::PortRouter(NetworkSerialDevice::Limits network_limits)
    : local_(MakeSystemSerialDevice()), network_(network_limits), active_(local_.get()) {}

bool PortRouter::Open(const std::string& name, const StopSignal* stop) {
  // The port in use closes even when the next one is the other kind; a
  // network port's close waits for its server, and Terminate ends that wait.
  if (active_ == &network_) {
    network_.Close(stop);
  } else {
    active_->Close();
  }
  active_ = IsNetworkPortName(name) ? static_cast<SerialDevice*>(&network_) : local_.get();
  return active_->Open(name, stop);
}

void PortRouter::SetTimeouts(const CommTimeouts& timeouts) {
  local_->SetTimeouts(timeouts);
  network_.SetTimeouts(timeouts);
}

std::unique_ptr<SerialDevice> MakePortDevice() { return std::make_unique<PortRouter>(); }
