/*
 * Fetches the raw value with its type and size for LatencyTimerFromValue to judge; over 16 bytes
 * gives nothing.
 */
#include "serial/win32/win32_device_parameters.h"

#include "serial/ports/latency_timer.h"

std::optional<unsigned> LatencyTimerIn(HKEY parameters) {
  BYTE data[16] = {};
  DWORD size = sizeof data;
  DWORD type = 0;
  if (RegQueryValueExW(parameters, L"LatencyTimer", nullptr, &type, data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return LatencyTimerFromValue(type, data, size);
}
