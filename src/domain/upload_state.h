#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "domain/image_file.h"
#include "serial/comm_timeouts.h"
#include "serial/line_config.h"
#include "domain/upload_outcome.h"

class SerialDevice;

// Who ends the run under way: a stop, or the worker itself once the final
// frame's reply is in. Whichever claims it first keeps it.
enum class RunEnding : uint8_t { Open, ByStop, ByWorker };

// The state of the uploads to one receiver: made by the front end for as
// long as it runs and passed by reference; nothing of it is program-wide,
// so several receivers at once have one each. The flags shared between the user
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
  LineConfig LineSettings;     // the line settings at which the receiver last answered
  uint32_t LineRate = 0;       // the rate the open port's line was last set to; 0: none yet
  std::array<uint8_t, kBlockBufferSize> BlockBuffer{};
  ImageFile ImageStream;       // closed when no image file is open
  // The image opened once for every upload of a run of several: when set,
  // the transfer reads it rather than opening the named file, so that every
  // receiver gets the same bytes (a null one: it did not open, and no
  // upload of the run sends anything). Unset for an upload on its own.
  std::optional<std::shared_ptr<const OpenImageFile>> RunImage;
  std::atomic<bool> UploadIdle{true};
  std::atomic<bool> RepairMode{false};
  // Set when the run's upload command goes out: from then on the receiver
  // may listen at 115200 baud whatever the line is at, so a stop's end
  // frame goes there. Cleared when a run starts.
  std::atomic<bool> UploadCommandSent{false};
  std::atomic<UploadOutcome> LastOutcome{UploadOutcome::Running};
  // Whether the run's last end frame went out (true while none was tried):
  // a run that ends by itself after one that failed (Escape on a line
  // that went away) does not tell the receiver to leave upload mode.
  // Set by each end frame; true again when a run starts.
  std::atomic<bool> EndFrameSent{true};
  // Open when a run starts; see RunEnding.
  std::atomic<RunEnding> Ending{RunEnding::Open};
};
