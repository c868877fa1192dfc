#include "domain/port_operations.h"

#include "domain/device_control.h"
#include "domain/upload_context.h"
#include "serial/clock.h"
#include "serial/serial_device.h"

bool OpenPort(UploadContext& ctx, const std::string& name) {
  ctx.CheckStop();
  SerialDevice& port = ctx.state.Port;
  // Open releases the port used before even when the new open fails.
  if (!port.Open(name, ctx.stop)) {
    ctx.Report("Cannot open port " + name);
    ctx.Notify(PortOpenFailed{name, port.LastOpenFailure(), port.LastOpenError()});
    return false;
  }
  ctx.Report("Port " + name + " opened");
  port.SetTimeouts(ctx.state.PortTimeouts);
  return true;
}

void ApplyLineSettings(UploadContext& ctx, const std::string& definition) {
  ctx.CheckStop();
  const std::optional<LineConfig> config = ParseDeviceControl(definition);
  if (config) ctx.state.Port.Configure(*config, ctx.stop);
  ctx.CheckStop();  // settings cut short by the stop leave nothing to go on with
}

bool ReadPortByte(UploadContext& ctx, uint8_t& byte) {
  ctx.CheckStop();
  uint8_t received = 0;
  const bool came = ctx.state.Port.ReadByte(received, ctx.stop);
  ctx.CheckStop();  // a read cut short by the stop brings nothing to act on
  if (came) byte = received;
  return came;
}

void WritePortBytes(UploadContext& ctx, const uint8_t* data, uint32_t count) {
  ctx.CheckStop();
  ctx.state.Port.Write(data, count, ctx.stop);
  ctx.CheckStop();
}

void DiscardPortInput(UploadContext& ctx) {
  ctx.CheckStop();
  ctx.state.Port.DiscardInput();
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
