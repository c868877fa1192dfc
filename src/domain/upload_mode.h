#pragma once

#include <cstdint>

// How the receiver takes the image once it is in upload mode.
enum UploadMode : uint8_t {
  umNone = 0,           // the receiver is not in upload mode
  umStandard = 1,       // frames addressed by block number
  umLegacyPrimary = 2,  // size frame, erase wait, frames addressed by byte offset
};
