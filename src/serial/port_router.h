#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serial/network/network_serial_device.h"
#include "serial/serial_device.h"

// The device the front ends give the engine: each Open picks the backend by
// the port's name. rfc2217:// and socket:// names go to the network client,
// every other name to the system's own serial device. Everything else goes to the
// backend of the last Open.
class PortRouter : public SerialDevice {
 public:
  PortRouter();
  explicit PortRouter(NetworkSerialDevice::Limits network_limits);

  bool Open(const std::string& name, const StopSignal* stop) override;
  void Close() override { active_->Close(); }
  bool IsOpen() const override { return active_->IsOpen(); }
  void SetTimeouts(const CommTimeouts& timeouts) override;
  LineResult Configure(const LineConfig& config, const StopSignal* stop) override {
    return active_->Configure(config, stop);
  }
  LineResult DiscardInput(const StopSignal* stop) override { return active_->DiscardInput(stop); }
  LineResult ReadByte(uint8_t& byte, const StopSignal* stop) override {
    return active_->ReadByte(byte, stop);
  }
  LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) override {
    return active_->Write(data, count, stop);
  }
  LineResult WaitUntilSent(const StopSignal* stop) override { return active_->WaitUntilSent(stop); }
  void NoteAnswer() override { active_->NoteAnswer(); }
  std::chrono::microseconds LineTimeLeft() const override { return active_->LineTimeLeft(); }
  LineAbilities Abilities() const override { return active_->Abilities(); }
  OpenFailure LastOpenFailure() const override { return active_->LastOpenFailure(); }
  std::string LastOpenError() const override { return active_->LastOpenError(); }
  std::vector<std::string> LastNotes() const override { return active_->LastNotes(); }
  std::vector<std::string> TakeLineNotes() override { return active_->TakeLineNotes(); }

 private:
  std::unique_ptr<SerialDevice> local_;
  NetworkSerialDevice network_;
  SerialDevice* active_;
};
