#include "process_usage.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace bench {

namespace {

std::chrono::microseconds ToMicros(const timeval& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

// The number after `key` in a /proc file made of "key value" lines; 0 when
// it is not there.
uint64_t ProcValue(const std::string& path, const std::string& key) {
  std::ifstream values(path);
  std::string word;
  while (values >> word) {
    if (word == key) {
      uint64_t value = 0;
      values >> value;
      return value;
    }
    values.ignore(1 << 16, '\n');
  }
  return 0;
}

}  // namespace

ProcessUsage ProcessUsageNow() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return {};
  return ProcessUsage{ToMicros(usage.ru_utime) + ToMicros(usage.ru_stime), usage.ru_nvcsw};
}

uint64_t PeakResidentKiB() { return ProcValue("/proc/self/status", "VmHWM:"); }

uint64_t PeakResidentKiB(pid_t pid) {
  return ProcValue("/proc/" + std::to_string(pid) + "/status", "VmHWM:");
}

uint64_t BytesRead(pid_t pid) { return ProcValue("/proc/" + std::to_string(pid) + "/io", "rchar:"); }

bool ResetPeakResident() {
  // "5" resets the peak resident set size to the present one.
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5" << std::flush;
  return static_cast<bool>(clear_refs);
}

}  // namespace bench
