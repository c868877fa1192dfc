#include "protocol/discovery.h"

#include <cstdint>

#include "domain/device_control.h"
#include "domain/port_operations.h"
#include "domain/upload_context.h"
#include "protocol/nmea.h"

namespace {

// How long the probe keeps reading lines after its query, and how long one
// line may take; both are looked at only between reads.
constexpr uint32_t kReplyWaitMs = 2000;
constexpr uint32_t kLineLimitMs = 1000;

bool Search(UploadContext& ctx) {
  if (!OpenPort(ctx, ctx.state.PortName)) return false;
  return ProbePort(ctx, ctx.state.PortName, ctx.Checked(CheckControl::CheckBox2));
}

}  // namespace

bool FindReceiver(UploadContext& ctx) {
  if (ctx.state.RepairMode) return true;
  ctx.state.PortTimeouts = kStandardTimeouts;

  if (ctx.Checked(CheckControl::CheckBox1)) {
    // Positions are 8-bit inside the search, so a list holds at most 255 ports.
    const uint8_t count = static_cast<uint8_t>(ctx.ItemCount(ListControl::ComboBox1));
    for (uint8_t position = 0; position < count; ++position) {
      ctx.state.PortName = ctx.Item(ListControl::ComboBox1, position);
      ctx.SetItemIndex(ListControl::ComboBox1, position);
      if (Search(ctx)) return true;
    }
  } else {
    ctx.state.PortName =
        ctx.Item(ListControl::ComboBox1, ctx.ItemIndex(ListControl::ComboBox1));
    if (Search(ctx)) return true;
  }
  ctx.Report("Cannot establish connection with GPS");
  return false;
}

bool ProbePort(UploadContext& ctx, const std::string& port_name, bool rate_search) {
  if (ctx.state.RepairMode) return true;

  const std::string query = VersionQuery();
  int position = rate_search ? 0 : ctx.ItemIndex(ListControl::ComboBox2);
  std::string rate_text;
  std::string definition;
  std::string reply;
  for (;;) {
    rate_text = ctx.Item(ListControl::ComboBox2, position);
    definition = DeviceControlDefinition(port_name, rate_text);
    if (rate_search) ctx.SetItemIndex(ListControl::ComboBox2, position);
    ApplyLineSettings(ctx, definition);
    WritePortBytes(ctx, reinterpret_cast<const uint8_t*>(query.data()),
                   static_cast<uint32_t>(query.size()));

    const uint32_t start = TickCount(ctx);
    reply.clear();
    do {
      ReadReplyLine(ctx, reply);
    } while (reply.empty() && uint32_t(TickCount(ctx) - start) <= kReplyWaitMs);

    if (!reply.empty()) break;
    ctx.Report("Test " + rate_text + ":  No responce");
    if (!rate_search) break;
    // The position is an 8-bit count inside the search.
    position = static_cast<uint8_t>(position + 1);
    if (position == ctx.ItemCount(ListControl::ComboBox2)) break;
  }

  if (reply.empty()) {
    ctx.Report("Communication using " + port_name + " failed");
    return false;
  }
  ctx.state.LineSettings = definition;
  ctx.LogLine("Received from GPS: " + reply);
  ctx.Report("OK, Communicated with GPS at " + rate_text);
  ctx.Notify(ReceiverFound{port_name, ParsePlainRate(rate_text).value_or(0), reply});
  return true;
}

void ReadReplyLine(UploadContext& ctx, std::string& reply) {
  std::string line;
  const uint32_t start = TickCount(ctx);
  uint8_t byte = 0;
  bool came = false;
  for (;;) {
    came = ReadPortByte(ctx, byte);
    if (came) line.push_back(static_cast<char>(byte));
    if (!came || byte == '\r' || byte == '\n') break;
    if (uint32_t(TickCount(ctx) - start) > kLineLimitMs) break;
  }

  reply.clear();
  if (!came) return;  // a line cut off by silence is dropped, marker or not
  if (line.find(kVersionReplyMarker) == std::string::npos) return;
  const size_t dollar = line.find('$');
  // At most the line's length less one: a line that starts with '$' loses
  // its last byte; bytes before the '$' make room for the line's end.
  reply = line.substr(dollar, line.size() - 1);
}
