/*
 * Folds bytes into a running hash; feeding them in several pieces gives the same value as feeding
 * them at once.
 */
#include "domain/image_digest.h"

void ImageDigest::Add(const uint8_t* data, size_t count) {
  constexpr uint64_t kPrime = 1099511628211ULL;
  uint64_t value = value_;
  for (size_t i = 0; i < count; ++i) {
    value ^= data[i];
    value *= kPrime;
  }
  value_ = value;
}
