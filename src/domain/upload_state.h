#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "domain/image_file.h"
#include "serial/comm_timeouts.h"
#include "domain/upload_outcome.h"

class SerialDevice;

// The program-wide state of uploads: one object for the whole program run,
// made at start and passed by reference. The flags shared between the user
// interface and the worker are atomics; the rest is touched by one thread
// at a time (the worker while it runs, the user interface after it has
// stopped it).
struct UploadState {
  explicit UploadState(SerialDevice& port) : Port(port) {}
  UploadState(const UploadState&) = delete;
  UploadState& operator=(const UploadState&) = delete;

  // Room for the largest final block: 1023 data bytes, a pad byte and the
  // two checksum bytes.
  static constexpr size_t kBlockBufferSize = 1026;

  std::string PortName;
  SerialDevice& Port;          // the port in use (the handle's owner)
  CommTimeouts PortTimeouts{}; // applied by every open
  std::string LineSettings;    // the definition at which the receiver last answered
  std::array<uint8_t, kBlockBufferSize> BlockBuffer{};
  ImageFile ImageStream;       // closed when no image file is open
  std::atomic<bool> UploadIdle{true};
  std::atomic<bool> RepairMode{false};
  std::atomic<uint8_t> PrimaryConfirm{0};  // 0 not asked, 1 "OK", 2 "Cancel"
  std::atomic<UploadOutcome> LastOutcome{UploadOutcome::Running};
};
