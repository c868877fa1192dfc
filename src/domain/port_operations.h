#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "serial/line_config.h"

struct UploadContext;
class LineBroken;

// The serial operations of an upload: the only ways the protocol opens the
// port, changes its line settings, moves bytes and keeps time. Each first
// checks the worker's stop request, and each throws LineBroken when the port
// has gone away.

// Closes the port in use, opens `name` with the time-outs of the upload
// state and reports "Port <name> opened" or "Cannot open port <name>".
bool OpenPort(UploadContext& ctx, const std::string& name);
// Applies line settings to the open port, once the bytes written before
// have left at the old rate; nothing is reported. False when the port did
// not take them.
bool ApplyLineSettings(UploadContext& ctx, const LineConfig& config);
// One byte within the read time-out; false and `byte` unchanged when none came.
bool ReadPortByte(UploadContext& ctx, uint8_t& byte);
// The same, with `allowance` more on top of the read time-out (rounded up
// to whole milliseconds): the first read of a reply to bytes that may still
// be on their way out.
bool ReadPortByte(UploadContext& ctx, uint8_t& byte, std::chrono::microseconds allowance);
// The line time still ahead of the bytes written.
std::chrono::microseconds PortLineTimeLeft(UploadContext& ctx);
// Hands the bytes to the port in one go; they may still be on their way out
// when it returns. A line that does not take them within its bound counts
// as gone.
void WritePortBytes(UploadContext& ctx, const uint8_t* data, uint32_t count);
// The receiver has answered the last request: what was written before it
// has arrived and is no longer on its way (the next reply's read allows for
// nothing of it). Only an answer counts, never bytes the receiver sends on
// its own.
void NotePortAnswer(UploadContext& ctx);
// One byte of the handshake or the erase request, written as above.
void WritePortByte(UploadContext& ctx, uint8_t value);
// Drops what the receiver sent that has not been read, before a frame goes
// out: only bytes that come after it can be its reply.
void DiscardPortInput(UploadContext& ctx);
// Tells the user that the port in use went away or stopped taking bytes, as
// `fault` says (the log and the status line, and the typed event).
void ReportPortLost(UploadContext& ctx, const LineBroken& fault);
// Unsigned 32-bit milliseconds; take differences in unsigned arithmetic.
uint32_t TickCount(UploadContext& ctx);
void Pause(UploadContext& ctx, uint32_t ms);
