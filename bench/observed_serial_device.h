#pragma once

#include <functional>

#include "serial/serial_device.h"

namespace bench {

// What passes through an ObservedSerialDevice, as it happens.
struct PortEvent {
  enum class Kind {
    WriteBegins,
    WriteReturned,
    ReadReturned,
  };
  Kind kind;
  // Reads: a byte came.
  bool came = false;
};

// A layer around a serial device that tells an observer when each write
// begins and returns and when each read returns, on the thread that made the
// call. Everything passes straight through.
class ObservedSerialDevice : public SerialDevice {
 public:
  using Observer = std::function<void(const PortEvent& event)>;

  ObservedSerialDevice(SerialDevice& inner, Observer observer)
      : inner_(inner), observer_(std::move(observer)) {}

  bool Open(const std::string& name, const StopSignal* stop) override { return inner_.Open(name, stop); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  void SetTimeouts(const CommTimeouts& timeouts) override { inner_.SetTimeouts(timeouts); }
  LineResult Configure(const LineConfig& config, const StopSignal* stop) override {
    return inner_.Configure(config, stop);
  }
  LineResult DiscardInput(const StopSignal* stop) override { return inner_.DiscardInput(stop); }
  LineResult ReadByte(uint8_t& byte, const StopSignal* stop) override;
  LineResult Write(const uint8_t* data, size_t count, const StopSignal* stop) override;
  LineResult WaitUntilSent(const StopSignal* stop) override { return inner_.WaitUntilSent(stop); }
  void NoteAnswer() override { inner_.NoteAnswer(); }
  std::chrono::microseconds LineTimeLeft() const override { return inner_.LineTimeLeft(); }
  LineAbilities Abilities() const override { return inner_.Abilities(); }
  OpenFailure LastOpenFailure() const override { return inner_.LastOpenFailure(); }
  std::string LastOpenError() const override { return inner_.LastOpenError(); }

 private:
  SerialDevice& inner_;
  Observer observer_;
};

}  // namespace bench
