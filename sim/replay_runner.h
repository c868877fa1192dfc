#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "port_watch.h"
#include "pty_link.h"
#include "replay.h"

namespace gpsupload::sim {

struct ReplayRunOptions {
  std::optional<std::chrono::milliseconds> timeout;
  int stop_fd = -1;  // the run ends when this becomes readable (signals)
};

// Runs a Replay on a pseudo-terminal: a poll loop that reports the host's opens and
// closes and the bytes it writes with the speed its line is set to, and puts the
// recorded answers on the line. The replay's one-line report goes to `summaries`.
class ReplayRunner {
 public:
  using LogSink = std::function<void(const std::string&)>;

  ReplayRunner(PtyLink& link, PortWatch& watch, Replay& replay, ReplayRunOptions options,
               std::ostream& summaries, LogSink log = {});
  // True when the host followed the trace to its end.
  bool Run();

 private:
  // Takes what the host did since the last call: its opens and closes first, since the
  // notice of an open comes before the bytes written after it.
  void TakeHostActions();
  void Send(std::vector<std::uint8_t> bytes);
  void Flush();
  void PrintReport();
  bool End();
  void Log(const std::string& line) const;

  PtyLink& link_;
  PortWatch& watch_;
  Replay& replay_;
  ReplayRunOptions options_;
  std::ostream& summaries_;
  LogSink log_;
  std::vector<std::uint8_t> outgoing_;
};

}  // namespace gpsupload::sim
