#include "domain/port_operations.h"

#include "domain/upload_context.h"
#include "domain/upload_event.h"
#include "serial/runtime/clock.h"
#include "serial/serial_device.h"

bool OpenPort(UploadContext& ctx, const std::string& name) {
  ctx.CheckStop();
  SerialDevice& port = ctx.state.Port;
  // Open releases the port used before even when the new open fails.
  ctx.state.LineRate = 0;
  if (!port.Open(name, ctx.stop)) {
    ctx.Report(PortOpenFailedText(name));
    ctx.Notify(PortOpenFailed{name, port.LastOpenFailure(), port.LastOpenError()});
    return false;
  }
  ctx.Report("Port " + name + " opened");
  port.SetTimeouts(ctx.state.PortTimeouts);
  return true;
}

namespace {

// A stop cut the call short: nothing it brought is acted on. A port that
// went away ends the phase at once.
void Check(UploadContext& ctx, LineResult result) {
  ctx.CheckStop();
  if (result == LineResult::Broken) throw LineBroken();
}

}  // namespace

bool ApplyLineSettings(UploadContext& ctx, const LineConfig& config) {
  ctx.CheckStop();
  // The port switches at once: a byte still on its way out would go at the
  // new rate, garbled.
  Check(ctx, ctx.state.Port.WaitUntilSent(ctx.stop));
  const LineResult result = ctx.state.Port.Configure(config, ctx.stop);
  Check(ctx, result);
  if (result != LineResult::Done) return false;
  ctx.state.LineRate = config.rate;
  return true;
}

bool ReadPortByte(UploadContext& ctx, uint8_t& byte) {
  ctx.CheckStop();
  uint8_t received = 0;
  const LineResult result = ctx.state.Port.ReadByte(received, ctx.stop);
  Check(ctx, result);
  if (result != LineResult::Done) return false;
  byte = received;
  return true;
}

void WritePortBytes(UploadContext& ctx, const uint8_t* data, uint32_t count) {
  ctx.CheckStop();
  const LineResult result = ctx.state.Port.Write(data, count, ctx.stop);
  Check(ctx, result);
  // Bytes the line did not take in time never reach the receiver; waiting
  // for its reply would only hide that the line is stuck.
  if (result == LineResult::TimedOut) throw LineBroken(true);
}

void NotePortAnswer(UploadContext& ctx) { ctx.state.Port.NoteAnswer(); }

std::chrono::microseconds PortLineTimeLeft(UploadContext& ctx) { return ctx.state.Port.LineTimeLeft(); }

bool ReadPortByte(UploadContext& ctx, uint8_t& byte, std::chrono::microseconds allowance) {
  const auto extra_ms = std::chrono::ceil<std::chrono::milliseconds>(allowance).count();
  // A read without a time-out (all zeros) has no limit to extend.
  if (extra_ms <= 0 || ctx.state.PortTimeouts.ReadTotalMs(1) == 0) return ReadPortByte(ctx, byte);
  CommTimeouts longer = ctx.state.PortTimeouts;
  longer.ReadTotalTimeoutConstant += static_cast<uint32_t>(extra_ms);
  SerialDevice& port = ctx.state.Port;
  // The port keeps the upload's time-outs for every other read, however
  // this one ends.
  struct Restore {
    SerialDevice& port;
    const CommTimeouts& timeouts;
    ~Restore() { port.SetTimeouts(timeouts); }
  } restore{port, ctx.state.PortTimeouts};
  port.SetTimeouts(longer);
  return ReadPortByte(ctx, byte);
}

void WritePortByte(UploadContext& ctx, uint8_t value) { WritePortBytes(ctx, &value, 1); }

void DiscardPortInput(UploadContext& ctx) {
  ctx.CheckStop();
  Check(ctx, ctx.state.Port.DiscardInput(ctx.stop));
}

void ReportPortLost(UploadContext& ctx, const LineBroken& fault) {
  const PortLost lost{ctx.state.PortName, fault.Stuck()};
  ctx.Report(PortLostText(lost));
  ctx.Notify(lost);
}

uint32_t TickCount(UploadContext& ctx) {
  ctx.CheckStop();
  return ctx.clock.TickCount();
}

void Pause(UploadContext& ctx, uint32_t ms) {
  ctx.CheckStop();
  ctx.clock.Sleep(ms, ctx.stop);
  ctx.CheckStop();
}
