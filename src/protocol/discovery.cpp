#include "protocol/discovery.h"

#include <cstdint>
#include <optional>

#include "domain/device_control.h"
#include "domain/port_operations.h"
#include "domain/upload_context.h"
#include "protocol/nmea.h"

namespace {

// How long the probe keeps reading lines after its query, and how long one
// line may take; both are looked at only between reads.
constexpr uint32_t kReplyWaitMs = 2000;
constexpr uint32_t kLineLimitMs = 1000;
// How much of one line is kept. A version answer is one NMEA sentence, at
// most 82 characters with its CR LF; twice that leaves room for noise in
// front of it (after a rate change). A receiver that talks without ever
// ending its line costs no more than this: the rest is read and dropped.
constexpr size_t kLongestKeptLine = 2 * 82;

bool Search(UploadContext& ctx) {
  if (!OpenPort(ctx, ctx.state.PortName)) return false;
  try {
    return ProbePort(ctx, ctx.state.PortName, ctx.IsOn(Option::SearchEveryRate));
  } catch (const LineBroken& fault) {
    // As with a port that does not open: the search goes on to the next one.
    ReportPortLost(ctx, fault);
    return false;
  }
}

}  // namespace

bool FindReceiver(UploadContext& ctx) {
  if (ctx.state.RepairMode) return true;
  ctx.state.PortTimeouts = kStandardTimeouts;

  if (ctx.IsOn(Option::SearchEveryPort)) {
    // Positions are 8-bit inside the search, so a list holds at most 255 ports.
    const uint8_t count = static_cast<uint8_t>(ctx.ItemCount(ChoiceList::Ports));
    for (uint8_t position = 0; position < count; ++position) {
      ctx.state.PortName = ctx.Item(ChoiceList::Ports, position);
      ctx.Choose(ChoiceList::Ports, position);
      if (Search(ctx)) return true;
    }
  } else {
    ctx.state.PortName =
        ctx.Item(ChoiceList::Ports, ctx.ChosenIndex(ChoiceList::Ports));
    if (Search(ctx)) return true;
  }
  ctx.Report("Cannot establish connection with GPS");
  return false;
}

bool ProbePort(UploadContext& ctx, const std::string& port_name, bool rate_search) {
  if (ctx.state.RepairMode) return true;

  const std::string query = VersionQuery();
  int position = rate_search ? 0 : ctx.ChosenIndex(ChoiceList::Rates);
  std::string rate_text;
  std::optional<LineConfig> line;
  std::string reply;
  for (;;) {
    rate_text = ctx.Item(ChoiceList::Rates, position);
    if (rate_search) ctx.Choose(ChoiceList::Rates, position);
    line = LineConfigForRate(rate_text);
    if (line && ApplyLineSettings(ctx, *line)) {
      WritePortBytes(ctx, reinterpret_cast<const uint8_t*>(query.data()),
                     static_cast<uint32_t>(query.size()));

      const uint32_t start = TickCount(ctx);
      reply.clear();
      do {
        ReadReplyLine(ctx, reply);
      } while (reply.empty() && uint32_t(TickCount(ctx) - start) <= kReplyWaitMs);

      if (!reply.empty()) break;
      ctx.Report("Test " + rate_text + ":  No responce");
    } else {
      // A rate the port did not take is never tried, so it can never be
      // claimed as the one the receiver answered at.
      ctx.Report("Cannot apply line settings " + DeviceControlDefinition(port_name, rate_text));
    }
    if (!rate_search) break;
    // The position is an 8-bit count inside the search.
    position = static_cast<uint8_t>(position + 1);
    if (position == ctx.ItemCount(ChoiceList::Rates)) break;
  }

  if (reply.empty()) {
    ctx.Report("Communication using " + port_name + " failed");
    return false;
  }
  ctx.state.LineSettings = *line;
  ctx.LogLine("Received from GPS: " + reply);
  ctx.Report("OK, Communicated with GPS at " + rate_text);
  ctx.Notify(ReceiverFound{port_name, line->rate, reply});
  return true;
}

void ReadReplyLine(UploadContext& ctx, std::string& reply) {
  std::string line;
  const uint32_t start = TickCount(ctx);
  uint8_t byte = 0;
  bool came = false;
  for (;;) {
    came = ReadPortByte(ctx, byte);
    if (came && line.size() < kLongestKeptLine) line.push_back(static_cast<char>(byte));
    if (!came || byte == '\r' || byte == '\n') break;
    if (uint32_t(TickCount(ctx) - start) > kLineLimitMs) break;
  }

  reply.clear();
  if (!came) return;  // a line cut off by silence is dropped, marker or not
  if (line.find(kVersionReplyMarker) == std::string::npos) return;
  // The version sentence answers the query: nothing of it is on its way.
  NotePortAnswer(ctx);
  const size_t dollar = line.find('$');
  // At most the line's length less one: a line that starts with '$' loses
  // its last byte; bytes before the '$' make room for the line's end.
  reply = line.substr(dollar, line.size() - 1);
}
