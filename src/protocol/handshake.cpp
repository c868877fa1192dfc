#include "protocol/handshake.h"

#include <array>
#include <string>

#include "domain/device_control.h"
#include "domain/port_operations.h"
#include "domain/upload_context.h"
#include "protocol/nmea.h"

namespace {

constexpr uint8_t kHello = 0xAA;
constexpr uint8_t kHostOk = 0x55;
constexpr uint8_t kReceiverOk = 0x55;
constexpr uint8_t kGo = 0x6A;
constexpr int kAttempts = 4;
constexpr const char* kUploadRate = "115200";

struct MapKind {
  CheckControl box;
  int number;
  const char* name;
};
// In the order the boxes are looked at; with several checked, each command
// goes out and the last one names the kind.
constexpr std::array<MapKind, 3> kMapKinds{{
    {CheckControl::CheckBox3, 2, "detailed map"},
    {CheckControl::CheckBox4, 1, "primary basemap"},
    {CheckControl::CheckBox5, 3, "secondary basemap"},
}};

// Reads until `wanted` comes (other bytes are dropped) or a read brings
// nothing; only a byte read in this wait counts as the answer.
bool WaitForByte(UploadContext& ctx, uint8_t wanted) {
  uint8_t byte = 0;
  for (;;) {
    if (!ReadPortByte(ctx, byte)) return false;
    if (byte == wanted) return true;
  }
}

void WriteByte(UploadContext& ctx, uint8_t byte) { WritePortBytes(ctx, &byte, 1); }

bool LegacyFamilyChosen(UploadContext& ctx) {
  return ctx.Checked(CheckControl::RadioButton1);
}

UploadMode Leave(UploadContext& ctx, UploadMode result) {
  ctx.state.RepairMode = false;
  return result;
}

}  // namespace

std::string UploadCommand(int kind) {
  return NmeaSentence("PMGNCMD,MPUPLOAD," + std::to_string(kind));
}

UploadMode EnterUploadMode(UploadContext& ctx) {
  UploadMode result = umStandard;
  std::string kind_name;

  if (ctx.state.RepairMode) {
    if (ctx.Checked(CheckControl::CheckBox4) && LegacyFamilyChosen(ctx)) result = umLegacyPrimary;
    ctx.state.PortName = ctx.Item(ListControl::ComboBox1, ctx.ItemIndex(ListControl::ComboBox1));
    ctx.state.PortTimeouts = kStandardTimeouts;
    if (!OpenPort(ctx, ctx.state.PortName)) return Leave(ctx, umNone);
    ctx.state.LineSettings = DeviceControlDefinition(ctx.state.PortName, kUploadRate);
    ApplyLineSettings(ctx, ctx.state.LineSettings);
  }

  for (int attempt = 1;; ++attempt) {
    ApplyLineSettings(ctx, ctx.state.LineSettings);
    if (!ctx.state.RepairMode) {
      for (const MapKind& kind : kMapKinds) {
        if (!ctx.Checked(kind.box)) continue;
        const std::string command = UploadCommand(kind.number);
        WritePortBytes(ctx, reinterpret_cast<const uint8_t*>(command.data()),
                       static_cast<uint32_t>(command.size()));
        kind_name = kind.name;
        if (kind.box == CheckControl::CheckBox4 && LegacyFamilyChosen(ctx)) {
          result = umLegacyPrimary;
        }
      }
    }
    // The receiver needs a moment to leave NMEA mode; each retry waits longer.
    Pause(ctx, static_cast<uint32_t>(attempt) * 1000);
    const std::string upload_line = DeviceControlDefinition(ctx.state.PortName, kUploadRate);
    ApplyLineSettings(ctx, upload_line);
    if (attempt == 1) {
      ctx.Report("Set " + kind_name + " upload mode");
      ctx.Report("Set " + upload_line);
    }
    if (WaitForByte(ctx, kHello)) break;
    if (attempt == kAttempts) {
      ctx.LogLine("Can not set map transfer mode ");
      ctx.ShowStatus("Can not set map transfer mode");
      return Leave(ctx, umNone);
    }
    ctx.Report("trying.." + std::to_string(attempt));
  }

  ctx.Report("GPS -> Hello");
  WriteByte(ctx, kHostOk);
  ctx.Report("Host -> OK");
  // The receiver's OK is optional: the handshake goes on without it.
  if (WaitForByte(ctx, kReceiverOk)) ctx.Report("GPS -> OK");
  WriteByte(ctx, kGo);
  ctx.Report("Host -> $6A");
  ctx.Notify(UploadModeEntered{ctx.state.PortName, result});
  return Leave(ctx, result);
}
