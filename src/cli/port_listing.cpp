#include "cli/port_listing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "serial/line_time.h"

namespace {

// A full data frame (1024 bytes and 10 of framing) and the receiver's
// 6-byte reply at the upload's 115200 baud: 90.3 ms, the time each reply's
// wait in the adapter is added to.
double FrameAndReplyMs() {
  constexpr uint64_t kFrameAndReplyBytes = 1034 + 6;
  constexpr uint32_t kUploadRate = 115200;
  return static_cast<double>(LineTime(kFrameAndReplyBytes, kUploadRate).count()) / 1000.0;
}
// A timer up to this costs an upload a few percent at most: not worth a word.
constexpr unsigned kTimerWorthANoteAboveMs = 2;

std::string LatencyTimerText(const PortIdentity& identity) {
  return identity.latency_timer_ms ? std::to_string(*identity.latency_timer_ms) + " ms" : std::string();
}

// Columns line up by characters, not bytes: a USB string may hold UTF-8.
size_t Width(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::vector<ListedPort> DescribePorts(const std::vector<std::string>& names,
                                      const PortIdentityReader& reader) {
  std::vector<ListedPort> ports;
  for (const std::string& name : names) {
    PortIdentity identity = reader.Identify(name);
    if (identity.gone) continue;
    ports.push_back({name, std::move(identity)});
  }
  return ports;
}

void WritePortListing(std::ostream& out, const std::vector<ListedPort>& ports, ListingStyle style) {
  std::vector<std::vector<std::string>> rows;
  if (style.terminal) {
    rows.push_back({"PORT", "DESCRIPTION", "VID:PID", "SERIAL"});
    if (style.verbose) {
      rows.front().push_back("DEVICE");
      rows.front().push_back("BY-ID");
      rows.front().push_back("LATENCY");
    }
  }
  for (const ListedPort& port : ports) {
    const PortIdentity& id = port.identity;
    rows.push_back({port.name, id.Description(), id.VidPid(), id.serial_number});
    if (style.verbose) {
      rows.back().push_back(id.device);
      rows.back().push_back(id.by_id);
      rows.back().push_back(LatencyTimerText(id));
    }
  }

  if (!style.terminal) {
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) out << (i == 0 ? "" : "\t") << row[i];
      out << '\n';
    }
    return;
  }

  // Columns as wide as their longest entry, two blanks apart; no blanks at
  // a line's end.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      line += row[i];
      line.append(widths[i] - Width(row[i]), ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
  if (!style.verbose) return;
  // Under the table, apart from it: a script reads the lines without a terminal.
  std::string notes;
  for (const ListedPort& port : ports) {
    if (port.identity.latency_timer_ms) notes += LatencyTimerNote(port.name, *port.identity.latency_timer_ms);
  }
  if (!notes.empty()) out << '\n' << notes;
}

std::string LatencyTimerNote(const std::string& port, unsigned timer_ms) {
  if (timer_ms <= kTimerWorthANoteAboveMs) return {};
  const std::string timer = std::to_string(timer_ms) + " ms";
  char frame[16];
  std::snprintf(frame, sizeof frame, "%.1f", FrameAndReplyMs());
  const auto share = static_cast<long>(std::lround(timer_ms * 100.0 / FrameAndReplyMs()));
  // The timer is read only where Windows keeps it, so the way to set it is
  // Windows' own.
  return port + ": its adapter's latency timer is " + timer + ": each reply to a frame may wait up to " +
         timer + " in the adapter, " + std::to_string(share) + "% on top of the " + frame +
         " ms a frame and its reply take at 115200 baud.\n"
         "  Set it to 1 ms: Device Manager, the port's Properties, Port Settings, Advanced, "
         "\"Latency Timer (msec)\".\n";
}
