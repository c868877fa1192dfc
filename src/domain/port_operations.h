#pragma once

#include <cstdint>
#include <string>

struct UploadContext;

// The serial operations of an upload: the only ways the protocol opens the
// port, changes its line settings, moves bytes and keeps time. Each first
// checks the worker's stop request.

// Closes the port in use, opens `name` with the time-outs of the upload
// state and reports "Port <name> opened" or "Cannot open port <name>".
bool OpenPort(UploadContext& ctx, const std::string& name);
// Applies a device-control definition to the open port; nothing is
// reported. A definition that cannot be read leaves the line as it was.
void ApplyLineSettings(UploadContext& ctx, const std::string& definition);
// One byte within the read time-out; false and `byte` unchanged when none came.
bool ReadPortByte(UploadContext& ctx, uint8_t& byte);
// Writes the bytes, waiting until the line has taken them; no result.
void WritePortBytes(UploadContext& ctx, const uint8_t* data, uint32_t count);
// Drops what the receiver sent that has not been read, before a frame goes
// out: only bytes that come after it can be its reply.
void DiscardPortInput(UploadContext& ctx);
// Unsigned 32-bit milliseconds; take differences in unsigned arithmetic.
uint32_t TickCount(UploadContext& ctx);
void Pause(UploadContext& ctx, uint32_t ms);
