#include "protocol/handshake.h"

#include <algorithm>
#include <string>

#include "domain/device_control.h"
#include "domain/map_kinds.h"
#include "domain/port_operations.h"
#include "domain/upload_context.h"
#include "protocol/frames.h"
#include "protocol/nmea.h"

namespace {

constexpr uint8_t kHello = 0xAA;
constexpr uint8_t kHostOk = 0x55;
constexpr uint8_t kReceiverOk = 0x55;
constexpr uint8_t kGo = 0x6A;
constexpr int kAttempts = 4;
constexpr const char* kUploadRate = "115200";
// A receiver that keeps talking without ever sending the awaited byte does
// not hold the handshake as a whole for longer than this. The four tries
// stay: a command lost in a receiver's own NMEA output is sent again.
constexpr uint32_t kHandshakeLimitMs = 30'000;
// The pauses of the four tries (1 + 2 + 3 + 4 s) and the longest read,
// which the limit is looked at after: each try's wait for the hello gets an
// equal share of what is left, so that four tries that fail fit in it.
constexpr uint32_t kPausesMs = 10'000;
constexpr uint32_t kLongestReadMs = 1'500;
constexpr uint32_t kHelloTalkLimitMs = (kHandshakeLimitMs - kPausesMs) / kAttempts - kLongestReadMs;

// Reads until `wanted` comes (other bytes are dropped) or a read brings
// nothing; only a byte read in this wait counts as the answer. A receiver
// that keeps talking ends the wait once `limit_ms` have passed (looked at
// after each read, so the wait reads at least once).
bool WaitForByte(UploadContext& ctx, uint8_t wanted, uint32_t limit_ms) {
  uint8_t byte = 0;
  const uint32_t start = TickCount(ctx);
  for (;;) {
    if (!ReadPortByte(ctx, byte)) return false;
    if (byte == wanted) {
      // The hello answers the upload command, the OK the host's OK.
      NotePortAnswer(ctx);
      return true;
    }
    if (uint32_t(TickCount(ctx) - start) > limit_ms) return false;
  }
}

// What is left of the handshake's time at `now`; 0 once it has passed.
uint32_t TimeLeft(uint32_t start, uint32_t now) {
  const uint32_t spent = now - start;
  return spent >= kHandshakeLimitMs ? 0 : kHandshakeLimitMs - spent;
}

bool LegacyFamilyChosen(UploadContext& ctx) {
  return ctx.IsOn(Option::LegacyReceiver);
}

UploadMode Leave(UploadContext& ctx, UploadMode result) {
  ctx.state.RepairMode = false;
  return result;
}

UploadMode CannotSetUploadMode(UploadContext& ctx) {
  ctx.LogLine("Can not set map transfer mode ");
  ctx.ShowStatus("Can not set map transfer mode");
  return Leave(ctx, umNone);
}

// Gives up on upload mode with the port still there. The receiver may have
// entered it all the same (its hello lost on the line): it is let go with
// the end frame, as a stop at this point would.
UploadMode GiveUp(UploadContext& ctx) {
  EndUploadMode(ctx);
  return CannotSetUploadMode(ctx);
}

// The line settings the handshake needs; a port that does not take them
// cannot go on.
bool Apply(UploadContext& ctx, const LineConfig& line, const std::string& definition) {
  if (ApplyLineSettings(ctx, line)) return true;
  ctx.Report("Cannot apply line settings " + definition);
  return false;
}

UploadMode Handshake(UploadContext& ctx);

}  // namespace

std::string UploadCommand(int kind) {
  return NmeaSentence("PMGNCMD,MPUPLOAD," + std::to_string(kind));
}

bool EndUploadMode(UploadContext& ctx) {
  try {
    if (ctx.state.UploadCommandSent && ctx.state.LineRate != kUploadLine.rate) {
      ApplyLineSettings(ctx, kUploadLine);
    }
    return SendEndFrame(ctx);
  } catch (const LineBroken&) {
    // The port went away while the line was set: there is nobody to tell.
    return false;
  }
}

UploadMode EnterUploadMode(UploadContext& ctx) {
  try {
    return Handshake(ctx);
  } catch (const LineBroken& fault) {
    ReportPortLost(ctx, fault);
    return CannotSetUploadMode(ctx);
  }
}

namespace {

UploadMode Handshake(UploadContext& ctx) {
  UploadMode result = umStandard;
  std::string kind_name;

  if (ctx.state.RepairMode) {
    if (ctx.IsOn(Option::PrimaryBasemap) && LegacyFamilyChosen(ctx)) result = umLegacyPrimary;
    ctx.state.PortName = ctx.Item(ChoiceList::Ports, ctx.ChosenIndex(ChoiceList::Ports));
    ctx.state.PortTimeouts = kStandardTimeouts;
    if (!OpenPort(ctx, ctx.state.PortName)) return Leave(ctx, umNone);
    ctx.state.LineSettings = kUploadLine;
    ApplyLineSettings(ctx, ctx.state.LineSettings);
  }

  const std::string upload_line = DeviceControlDefinition(ctx.state.PortName, kUploadRate);
  const uint32_t start = TickCount(ctx);
  for (int attempt = 1;; ++attempt) {
    if (!Apply(ctx, ctx.state.LineSettings,
               DeviceControlDefinition(ctx.state.PortName,
                                       std::to_string(ctx.state.LineSettings.rate)))) {
      return GiveUp(ctx);
    }
    if (!ctx.state.RepairMode) {
      for (const MapKindRow& kind : kMapKindTable) {
        if (!ctx.IsOn(kind.setting)) continue;
        const std::string command = UploadCommand(kind.command_number);
        // Marked before the write: a stop that cuts it short may still have
        // let the receiver take the command, and an end frame at 115200 is
        // lost on a receiver that stayed at its NMEA rate, while one at the
        // NMEA rate strands a receiver in upload mode.
        ctx.state.UploadCommandSent = true;
        WritePortBytes(ctx, reinterpret_cast<const uint8_t*>(command.data()),
                       static_cast<uint32_t>(command.size()));
        kind_name = kind.name;
        if (kind.setting == Option::PrimaryBasemap && LegacyFamilyChosen(ctx)) {
          result = umLegacyPrimary;
        }
      }
    }
    // The receiver needs a moment to leave NMEA mode; each retry waits longer.
    Pause(ctx, static_cast<uint32_t>(attempt) * 1000);
    if (!Apply(ctx, kUploadLine, upload_line)) return GiveUp(ctx);
    if (attempt == 1) {
      ctx.Report("Set " + kind_name + " upload mode");
      ctx.Report("Set " + upload_line);
    }
    if (WaitForByte(ctx, kHello, std::min(kHelloTalkLimitMs, TimeLeft(start, TickCount(ctx))))) break;
    if (attempt == kAttempts) return GiveUp(ctx);
    ctx.Report("trying.." + std::to_string(attempt));
  }

  ctx.Report("GPS -> Hello");
  WritePortByte(ctx, kHostOk);
  ctx.Report("Host -> OK");
  // The receiver's OK is optional: the handshake goes on without it.
  if (WaitForByte(ctx, kReceiverOk, TimeLeft(start, TickCount(ctx)))) ctx.Report("GPS -> OK");
  WritePortByte(ctx, kGo);
  ctx.Report("Host -> $6A");
  ctx.Notify(UploadModeEntered{ctx.state.PortName, result});
  return Leave(ctx, result);
}

}  // namespace
