#pragma once

#include <string>
#include <vector>

#include "simulation/simulation_run.h"

namespace simulation {

// An invariant a run broke: its name and what happened, in the domain's
// words.
struct Violation {
  std::string invariant;
  std::string message;
};

// The invariants every run must keep, whatever its line, faults and stop:
//
// success-means-image: the upload ends Transmitted only when the receiver
//   holds exactly the image: the file and its trailer as the protocol
//   forms it, in frames that all verified (the legacy form's size frame
//   announcing the file's size).
// receiver-let-go: the receiver is left in upload mode only when the line
//   is gone (hung up, unplugged, or taking no bytes), or when it damaged a
//   byte the host sent and the receiver lost the frames' boundaries (it
//   may then take the end frame for part of a frame).
// end-frame-report: a run ended by a stop says the end frame was sent
//   exactly when the far end got it whole: the one the stopping thread
//   wrote (Terminate), or the worker's last (Escape). A line that went
//   away while the frame was on its way may have lost bytes that had left
//   the host; "sent" is what the host can know then.
// within-bounds: every step ends within the bound the protocol's own waits
//   give it (step_bounds), and so the run within their sum.
// stop-is-prompt: once Terminate has requested the stop, the worker begins
//   no further step (a step is one call on the port or one pause: the one
//   it was in when the stop came is the most it finishes), and the stopping
//   thread writes nothing but the end frame. Escape is looked at before
//   each full block's frame: once it is pressed, at most one more full
//   block (the one whose look had passed) goes out; a press after the last
//   full block's look is met by none, and the final block follows.
// outcome-agrees: the run ends with exactly one UploadEnded, whose outcome
//   is the upload's last outcome; the last status line and the exit status
//   the command line gives that outcome say the same thing.
// harness: the simulation itself ran as planned.
std::vector<Violation> CheckInvariants(const RunRecord& record);

}  // namespace simulation
