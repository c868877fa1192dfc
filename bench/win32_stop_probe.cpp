// gpsupload-stop-probe: how fast a stop ends the Windows backend's waits, on
// ports that the caller has set up (under Wine: the Linux simulator on
// pseudo-terminals mapped as COM ports, see wine_stop_latency.sh). The stop
// comes 300 ms into a 1.5 s read from a silent receiver, a 1 s pause, and a
// write that waits for a slow line; the figure is the time from the request
// to the wait's return. These are the waits a worker is in when Terminate
// comes; gpsupload-bench on Linux times the whole StopUpload around them.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "result_table.h"
#include "sample_stats.h"
#include "serial/comm_timeouts.h"
#include "serial/runtime/stop_signal.h"
#include "serial/runtime/system_clock.h"
#include "serial/system_serial_device.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kSettle{300};
constexpr double kGoalMs = 10;

// Runs `wait` with a stop requested kSettle after it began; the
// milliseconds from the request to the wait's return, or a negative value
// when the wait had ended before the request (the trial missed its wait).
double TimeStop(const std::function<void(const StopSignal&)>& wait) {
  StopSignal stop;
  SteadyClock::time_point requested_at{};
  std::thread stopper([&] {
    std::this_thread::sleep_for(kSettle);
    requested_at = SteadyClock::now();
    stop.Request();
  });
  wait(stop);
  const auto returned_at = SteadyClock::now();
  stopper.join();
  if (returned_at < requested_at) return -1;
  return std::chrono::duration<double, std::milli>(returned_at - requested_at).count();
}

struct Figure {
  std::string name;
  std::vector<double> samples;
  std::string problem;
};

std::string Describe(const bench::SampleStats& stats) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f ms", stats.min, stats.median, stats.max);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string read_port;
  std::string write_port;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--read-port") read_port = argv[i + 1];
    if (option == "--write-port") write_port = argv[i + 1];
    if (option == "--runs") runs = std::atoi(argv[i + 1]);
  }
  if (read_port.empty() || write_port.empty() || runs < 1) {
    std::fprintf(stderr,
                 "usage: gpsupload-stop-probe --read-port PORT --write-port PORT [--runs N]\n"
                 "  PORT for reading: a receiver that never answers; for writing: a line that takes\n"
                 "  its bytes slowly (a paced receiver at 1200 baud)\n");
    return 2;
  }

  std::vector<Figure> figures = {{"in a 1.5 s read (silent receiver)", {}, {}},
                                 {"in a 1 s pause", {}, {}},
                                 {"in a write (line taking 120 bytes/s)", {}, {}}};
  const std::unique_ptr<SerialDevice> reader = MakeSystemSerialDevice();
  const std::unique_ptr<SerialDevice> writer = MakeSystemSerialDevice();
  if (!reader->Open(read_port, nullptr) ||
      reader->Configure({4800, 8, LineConfig::Parity::None, 1}, nullptr) != LineResult::Done) {
    figures[0].problem = "cannot open " + read_port + ": " + reader->LastOpenError();
  }
  if (!writer->Open(write_port, nullptr) ||
      writer->Configure({1200, 8, LineConfig::Parity::None, 1}, nullptr) != LineResult::Done) {
    figures[2].problem = "cannot open " + write_port + ": " + writer->LastOpenError();
  }
  reader->SetTimeouts(kStandardTimeouts);
  SystemClock clock;
  const std::vector<uint8_t> block(64 * 1024, 0x41);  // nine minutes of line at 1200 baud

  for (int run = 0; run < runs; ++run) {
    if (figures[0].problem.empty()) {
      figures[0].samples.push_back(TimeStop([&](const StopSignal& stop) {
        uint8_t value = 0;
        reader->ReadByte(value, &stop);
      }));
    }
    figures[1].samples.push_back(TimeStop([&](const StopSignal& stop) { clock.Sleep(1000, &stop); }));
    if (figures[2].problem.empty()) {
      figures[2].samples.push_back(TimeStop([&](const StopSignal& stop) {
        writer->Write(block.data(), block.size(), &stop);
      }));
      writer->DiscardInput(nullptr);
    }
  }

  bench::ResultTable table;
  table.Section("Stop latency of the Windows backend: request to the wait's return, " + std::to_string(runs) +
                " runs each, min / median / max");
  for (Figure& figure : figures) {
    for (double sample : figure.samples) {
      if (sample < 0) figure.problem = "a wait ended before the stop came";
    }
    if (!figure.problem.empty()) {
      table.Row(figure.name, "-", "max < 10 ms", bench::ResultTable::Verdict::NotMeasured);
      table.Note(figure.problem);
      continue;
    }
    const bench::SampleStats stats = bench::Summarize(figure.samples);
    table.Row(figure.name, Describe(stats), "max < 10 ms", bench::ResultTable::Judge(stats.max < kGoalMs));
  }
  table.Print(stdout);
  return table.Count(bench::ResultTable::Verdict::Fail) + table.Count(bench::ResultTable::Verdict::NotMeasured) == 0
             ? 0
             : 1;
}
