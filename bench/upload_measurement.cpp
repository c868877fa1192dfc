/*
 * Measures one upload from start to verdict. MeasureUpload starts the simulator, puts ser2net in
 * front of its terminal when asked, runs the engine against the resulting port and takes the
 * figures between two milestones of the upload. The simulator's exit status is then the last
 * check. The first failure found is kept, as each later check runs only while the failure text is
 * empty.
 */
#include "upload_measurement.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "engine_upload.h"
#include "host_turnaround.h"
#include "port_writes.h"
#include "process_usage.h"
#include "support/ser2net_server.h"
#include "simulator_process.h"

namespace bench {

namespace {

constexpr uint64_t kSyncBytes = 1;       // the 0x6A: written as the span starts, on the line in it

constexpr std::chrono::seconds kUploadTimeout{100};

}  // namespace

uint64_t UploadMeasurement::LineBytes() const {
  // For a 2048-byte image: 1 + 2050 + 3 * (10 + 6) = 2099 bytes, about 0.18 s at 11520 bytes a
  // second.
  return kSyncBytes + bytes_sent + frames * (kFrameOverhead + kReplyBytes);
}

UploadMeasurement MeasureUpload(const UploadSetup& setup) {
  UploadMeasurement result;
  std::error_code error;
  // On error this yields the largest value of its type instead of throwing, so the check must come
  // before the size is used.
  result.image_size = std::filesystem::file_size(setup.image, error);
  if (error) {
    result.failure = setup.image + ": " + error.message();
    return result;
  }
  // The extra frame holds the rest of the image and the 2-byte trailer: 2048 bytes give 3 frames,
  // the last with the trailer alone. An even size leaves a rest of at most 1022 bytes, so the
  // trailer always fits.
  result.frames = result.image_size / kBlockSize + 1;

  // The simulator gets 110 s, longer than the 100 s the upload is given here.
  std::vector<std::string> arguments = {"--rate", kNmeaRate, "--timeout",
                                        std::to_string(kUploadTimeout.count() + 10)};
  if (setup.paced) arguments.push_back("--pace");
  std::string start_error;
  std::unique_ptr<SimulatorProcess> simulator =
      SimulatorProcess::Start(setup.simulator, arguments, start_error);
  if (!simulator) {
    result.failure = start_error;
    return result;
  }

  // Declared after the simulator and so destroyed before it: ser2net ends while the terminal it
  // serves still exists.
  std::unique_ptr<test_support::Ser2netServer> server;
  std::string port = simulator->DevicePath();
  if (!setup.ser2net.empty()) {
    test_support::Ser2netSetup server_setup;
    server_setup.program = setup.ser2net;
    server_setup.device = port;
    server = test_support::Ser2netServer::Start(server_setup, start_error);
    if (!server) {
      result.failure = start_error;
      return result;
    }
    port = server->PortName();
  }

  result.peak_was_reset = ResetPeakResident();
  {
    // These outlive the upload declared below them, whose observer holds references to both.
    HostTurnaround turns;
    PortWrites writes;
    ObservedSerialDevice::Observer observer;
    if (setup.time_host_turns) {
      observer = [&turns, &writes](const PortEvent& event) {
        turns.OnPortEvent(event);
        writes.OnPortEvent(event);
      };
    }
    EngineUpload upload(port, kNmeaRate, setup.image, observer);
    upload.Start();
    if (!upload.WaitIdle(kUploadTimeout)) {
      result.failure = "the upload did not end within " + std::to_string(kUploadTimeout.count()) + " s";
      upload.Stop();
    }
    using Milestone = EngineUpload::Milestone;
    // The run is over by now, so a zero timeout just looks up whether the milestone was reached.
    const auto start = upload.WaitFor(Milestone::UploadModeEntered, std::chrono::milliseconds(0));
    const auto end = upload.WaitFor(Milestone::FinalReply, std::chrono::milliseconds(0));
    const std::optional<UploadOutcome> ended = upload.EndedWith();
    // An empty optional also compares unequal, so a run that reported no outcome fails here too.
    if (result.failure.empty() && ended != UploadOutcome::Transmitted) {
      result.failure = "the upload ended: " + (ended ? OutcomeName(*ended) : "without telling so");
    }
    if (result.failure.empty() && (!start || !end)) result.failure = "the transfer's events are missing";
    if (result.failure.empty() && (upload.TransferSize() != result.image_size ||
                                   upload.BytesAcknowledged() != result.image_size)) {
      result.failure = "the receiver acknowledged " + std::to_string(upload.BytesAcknowledged()) +
                       " bytes of an image of " + std::to_string(upload.TransferSize());
    }
    if (result.failure.empty()) {
      // The acknowledged count equals the file size, as just checked, so the trailer is added
      // separately.
      result.bytes_sent = upload.BytesAcknowledged() + kTrailerBytes;
      result.transfer_seconds = std::chrono::duration<double>(end->at - start->at).count();
      result.transfer_cpu_seconds =
          std::chrono::duration<double>(end->usage.cpu - start->usage.cpu).count();
      result.transfer_waits = end->usage.waits - start->usage.waits;
      for (const HostTurnaround::Turn& turn : turns.TurnsAfter(start->at)) {
        result.host_turn_microseconds.push_back(turn.gap.count());
      }
      result.transfer_writes = writes.Between(start->at, end->at);
    }
  }
  result.peak_resident_kib = PeakResidentKiB();

  // Reached after a failed upload as well, so the receiver's last line is recorded either way.
  const SimulatorProcess::Ending ending = simulator->WaitForEnd(std::chrono::seconds(10));
  result.receiver_summary = ending.summary;
  if (result.failure.empty() && !ending.verified) {
    result.failure = "the receiver did not verify the image: " + ending.summary;
  }
  return result;
}

}  // namespace bench
