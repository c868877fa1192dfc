#include "serial/port_operations.h"

#include "serial/clock.h"
#include "serial/serial_device.h"
#include "upload/upload_context.h"

bool OpenPort(UploadContext& ctx, const std::string& name) {
  ctx.CheckStop();
  SerialDevice& port = ctx.state.Port;
  // Open releases the port used before even when the new open fails.
  if (!port.Open(name)) {
    ctx.Report("Cannot open port " + name);
    return false;
  }
  ctx.Report("Port " + name + " opened");
  port.SetTimeouts(ctx.state.PortTimeouts);
  return true;
}

void ApplyLineSettings(UploadContext& ctx, const std::string& definition) {
  ctx.CheckStop();
  ctx.state.Port.ApplyLineSettings(definition);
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

uint32_t TickCount(UploadContext& ctx) {
  ctx.CheckStop();
  return ctx.clock.TickCount();
}

void Pause(UploadContext& ctx, uint32_t ms) {
  ctx.CheckStop();
  ctx.clock.Sleep(ms, ctx.stop);
  ctx.CheckStop();
}
