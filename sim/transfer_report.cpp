/*
 * Judges a finished or broken-off upload from the counters and image in `TransferReport`, and
 * words the result in one line. `Verified` combines the size and checksum tests with the counters,
 * while `Summary` leaves out remarks that do not apply.
 */
#include "transfer_report.h"

#include "word_checksum.h"

namespace gpsupload::sim {

bool TransferReport::ChecksumOk() const { return ImageChecksumVerifies(image); }

bool TransferReport::SizeMatches() const {
  if (!legacy) return true;
  if (!announced_size) return false;
  const std::uint64_t announced = *announced_size;
  const std::uint64_t received = image.size();
  // An announced 2500 allows 2500 or 2502 bytes, an announced 2501 allows 2501 or 2504; 64 bits
  // keep the sum from wrapping.
  const std::uint64_t with_trailer = announced + (announced % 2 == 0 ? 2 : 3);
  return received == announced || received == with_trailer;
}

bool TransferReport::Verified() const {
  // A `hung_up_after` that is set fails the upload even when it holds 0.
  return end_frame && !hung_up_after && bad_frames == 0 && stray_bytes == 0 && SizeMatches() &&
         ChecksumOk();
}

std::string TransferReport::Summary() const {
  std::string line = "received " + std::to_string(image.size()) + " bytes in " +
                     std::to_string(frames) + " frames, " + std::to_string(bad_frames) + " bad";
  if (end_frame) {
    line += ChecksumOk() ? ", checksum OK" : ", checksum BAD";
  } else {
    line += ", no end frame";
  }
  if (stray_bytes != 0) line += ", " + std::to_string(stray_bytes) + " stray bytes";
  if (legacy && !announced_size) line += ", no size frame";
  if (legacy && announced_size && !SizeMatches()) {
    line += ", size frame announced " + std::to_string(*announced_size) + " bytes";
  }
  if (hung_up_after) line += ", hung up after block " + std::to_string(*hung_up_after);
  return line;
}

}  // namespace gpsupload::sim
