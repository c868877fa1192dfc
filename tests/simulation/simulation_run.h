#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/upload_event.h"
#include "domain/upload_outcome.h"
#include "simulation/run_plan.h"
#include "simulation/step_log.h"
#include "simulation/virtual_line.h"
#include "transfer_report.h"

namespace simulation {

// What one simulated upload left behind, for the invariants to judge.
struct RunRecord {
  RunPlan plan;
  std::vector<uint8_t> file;  // the image file's bytes

  // The engine's side.
  UploadOutcome outcome = UploadOutcome::Running;  // the upload state's last outcome
  std::vector<UploadEvent> events;                 // every event, in order
  std::string status;                              // the last status line shown
  std::vector<std::string> log;                    // every log line

  // The receiver's side and the line's.
  std::vector<gpsupload::sim::TransferReport> transfers;  // each transfer that ended
  gpsupload::sim::TransferReport current;                 // the one under way at the end
  bool receiver_in_upload_mode = false;
  std::string receiver_phase;
  bool line_gone = false;   // hung up or unplugged
  bool line_stuck = false;  // took no more bytes
  std::vector<Step> steps;
  std::vector<LineWrite> writes;

  // The stop. Terminate: where in the order of steps StopUpload requested
  // it (none when it found the run's end already claimed, or the run over).
  bool stop_point_reached = false;
  std::optional<uint64_t> stop_order;
  // Escape: the writes made before it was pressed.
  std::optional<size_t> writes_before_escape;

  Micros started{0};
  Micros ended{0};  // the port closed after the run, as at the program's end
  std::vector<std::string> problems;  // of the harness, not the engine
};

// Runs the engine's whole upload (UploadControl, its worker, the protocol)
// against the simulator's receiver over the virtual line, as `plan` says.
RunRecord RunUpload(const RunPlan& plan);

}  // namespace simulation
