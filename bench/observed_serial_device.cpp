#include "observed_serial_device.h"

namespace bench {

bool ObservedSerialDevice::ReadByte(uint8_t& byte, const StopSignal* stop) {
  const bool came = inner_.ReadByte(byte, stop);
  observer_(PortEvent{PortEvent::Kind::ReadReturned, came});
  return came;
}

void ObservedSerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  observer_(PortEvent{PortEvent::Kind::WriteBegins, false});
  inner_.Write(data, count, stop);
  observer_(PortEvent{PortEvent::Kind::WriteReturned, false});
}

}  // namespace bench
