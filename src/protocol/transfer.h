#pragma once

#include <string>

#include "domain/upload_mode.h"

struct UploadContext;

// Sends the image file in the form that `mode` asks for, block by block,
// each frame followed by the receiver's reply, and closes with the
// end-of-transfer frame.
void SendImage(UploadContext& ctx, const std::string& file_name, UploadMode mode);
