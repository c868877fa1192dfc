#pragma once

#include <cstddef>
#include <cstdint>

// A digest of an image's bytes, to tell whether two reads of the file
// brought the same bytes: 64-bit FNV-1a. It is there to catch a file
// rewritten while it is sent, not someone who crafts a collision (whoever
// can write the file can send any map anyway).
class ImageDigest {
 public:
  void Add(const uint8_t* data, size_t count);
  uint64_t Value() const { return value_; }
  bool operator==(const ImageDigest&) const = default;

 private:
  uint64_t value_ = 14695981039346656037ULL;  // the offset basis
};
