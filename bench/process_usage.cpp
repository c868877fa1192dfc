#include "process_usage.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace bench {

namespace {

std::chrono::microseconds ToMicros(const timeval& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

}  // namespace

ProcessUsage ProcessUsageNow() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return {};
  return ProcessUsage{ToMicros(usage.ru_utime) + ToMicros(usage.ru_stime), usage.ru_nvcsw};
}

uint64_t PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      uint64_t kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

bool ResetPeakResident() {
  // "5" resets the peak resident set size to the present one.
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5" << std::flush;
  return static_cast<bool>(clear_refs);
}

}  // namespace bench
