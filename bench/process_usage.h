#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace bench {

// What this whole process has used so far: every thread, none of its
// children (the simulator is not counted).
struct ProcessUsage {
  std::chrono::microseconds cpu{0};  // user plus system CPU time
  int64_t waits = 0;                 // voluntary context switches: each blocking wait that slept
};
ProcessUsage ProcessUsageNow();

// The peak resident set size of this process (VmHWM), in KiB; 0 when the
// system does not tell.
uint64_t PeakResidentKiB();
// The same of another process of this user; 0 once it has ended too.
uint64_t PeakResidentKiB(pid_t pid);
// The bytes another process of this user has read so far, from any file
// (rchar); 0 when the system does not tell.
uint64_t BytesRead(pid_t pid);

// Starts a new peak from the present resident size, so that the next reading
// covers only what follows; false when the system does not allow it.
bool ResetPeakResident();

}  // namespace bench
