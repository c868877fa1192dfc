#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver_options.h"
#include "simulation/fault_plan.h"
#include "simulation/line_kind.h"
#include "simulation/stop_plan.h"

namespace simulation {

// The three forms an upload takes: the standard one (a detailed map,
// frames addressed by block); the legacy primary basemap (size frame, erase
// wait, frames addressed by byte offset); and the repair path, to a receiver
// left in upload mode by an earlier run (no search: the port at 115200 and
// the handshake from the hello on).
enum class UploadForm { Standard, LegacyPrimary, Repair };
inline constexpr std::array<UploadForm, 3> kUploadForms{UploadForm::Standard, UploadForm::LegacyPrimary,
                                                        UploadForm::Repair};
std::string FormName(UploadForm form);  // "standard", "legacy-primary", "repair"
std::optional<UploadForm> FormNamed(std::string_view name);

// The image file: `size` pseudo-random bytes from `seed`; with
// `carries_trailer` its last bytes are already its checksum trailer, so the
// protocol sends it as it is.
struct ImagePlan {
  uint32_t size = 2500;
  uint32_t seed = 1;
  bool carries_trailer = false;
  bool operator==(const ImagePlan&) const = default;
};

// The receiver's own faults (the simulator's options).
struct ReceiverQuirks {
  bool silent = false;
  bool no_ok = false;
  unsigned hello_after = 1;
  std::optional<uint32_t> no_reply_to;
  std::optional<uint32_t> half_reply_to;
  bool noise = false;
  bool no_final_reply = false;
  std::optional<uint32_t> hangup_after;
  bool erase_flood = false;
  bool chatter = false;
  bool operator==(const ReceiverQuirks&) const = default;
};

// One simulated upload, whole: everything a run depends on, so that its
// text replays it exactly.
struct RunPlan {
  UploadForm form = UploadForm::Standard;
  LineKind line = LineKind::AtRate;
  ImagePlan image;
  // The engine's millisecond counter at the start (near its wrap, some runs).
  uint32_t start_tick = 1000;
  ReceiverQuirks receiver;
  std::vector<PlannedFault> faults;
  PlannedStop stop;
  bool operator==(const RunPlan&) const = default;
};

// "form=standard line=pty image=2500:1 tick=1000 receiver=noise,no-reply-to:2
// faults=silence@read:5 stop=terminate@after-read:12+waiting": every field,
// in this order; ParseCase reads it back (fields left out keep their
// defaults).
std::string CaseText(const RunPlan& plan);
std::optional<RunPlan> ParseCase(std::string_view text, std::string& error);

// The simulator's options for the receiver of `plan`: its form, its faults,
// and a receiver that withholds its reply to a frame that fails its checks.
gpsupload::sim::ReceiverOptions ReceiverOptionsFor(const RunPlan& plan);

}  // namespace simulation
