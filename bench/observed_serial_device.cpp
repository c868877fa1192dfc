/*
 * Wraps the inner device's read and write with calls to the observer. They run on the caller's
 * thread, so a slow observer delays the transfer itself.
 */
#include "observed_serial_device.h"

namespace bench {

LineResult ObservedSerialDevice::ReadByte(uint8_t& byte, const StopSignal* stop) {
  const LineResult result = inner_.ReadByte(byte, stop);
  // Any result other than Done is reported as no byte.
  observer_(PortEvent{PortEvent::Kind::ReadReturned, result == LineResult::Done});
  return result;
}

LineResult ObservedSerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  observer_(PortEvent{PortEvent::Kind::WriteBegins, false});
  const LineResult result = inner_.Write(data, count, stop);
  observer_(PortEvent{PortEvent::Kind::WriteReturned, false});
  return result;
}

}  // namespace bench
