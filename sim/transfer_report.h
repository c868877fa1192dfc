#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gpsupload::sim {

// What the receiver got in one upload, from the handshake to the end frame (or to
// wherever the upload stopped).
struct TransferReport {
  bool legacy = false;
  std::vector<std::uint8_t> image;  // the data of the data frames in order of arrival
  std::uint32_t frames = 0;         // data frames, bad ones included
  std::uint32_t bad_frames = 0;
  std::uint32_t stray_bytes = 0;    // bytes outside frames where none belong
  std::optional<std::uint32_t> announced_size;  // from the legacy size frame
  bool end_frame = false;
  std::optional<std::uint32_t> hung_up_after;

  bool ChecksumOk() const;
  // The legacy form announces the file size; the image is the file, or the file with
  // its trailer (after a pad byte when the size is odd).
  bool SizeMatches() const;
  // A whole image that verified, with nothing wrong on the way.
  bool Verified() const;
  // One line, e.g. "received 2502 bytes in 3 frames, 0 bad, checksum OK".
  std::string Summary() const;
};

}  // namespace gpsupload::sim
