#pragma once

#include <string>

#include "domain/upload_mode.h"
#include "serial/line_config.h"

struct UploadContext;

// The line of upload mode: the receiver listens here from its upload
// command on.
inline constexpr LineConfig kUploadLine{115200, 8, LineConfig::Parity::None, 1};

// Puts the found receiver into map-upload mode: the upload command for the
// chosen kind at its rate, the switch to 115200 baud and the byte handshake,
// up to four attempts. The repair path opens the selected port at 115200
// and only waits for the hello byte.
UploadMode EnterUploadMode(UploadContext& ctx);

// The end-of-transfer frame where the receiver may be listening: once the
// run's upload command has gone out that is the upload line, whatever rate
// the line is at (an end frame at the NMEA rate would leave a receiver in
// upload mode); before it, the line as it is. A port that has gone away gets
// nothing. True when the end frame went out whole.
bool EndUploadMode(UploadContext& ctx);

// The upload command for a kind number (2 detail, 1 primary, 3 secondary).
std::string UploadCommand(int kind);
