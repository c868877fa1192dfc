#pragma once

#include <string>

struct UploadContext;

// Finds the receiver: every listed port (or the selected one) and every
// listed rate (or the selected one), with the version query at each. On
// success the port stays open at the rate that answered and LineSettings
// holds its line settings. A port that goes away during its probe counts
// as one that did not open: the search goes on. In the repair path it succeeds at once.
bool FindReceiver(UploadContext& ctx);
// Tries the rates on the open port; true when the receiver answered.
bool ProbePort(UploadContext& ctx, const std::string& port_name, bool rate_search);
// Reads one line; sets `reply` to the version reply or to empty text.
void ReadReplyLine(UploadContext& ctx, std::string& reply);
