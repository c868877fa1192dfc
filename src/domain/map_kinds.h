#pragma once

#include <array>
#include <string_view>

#include "domain/settings.h"

// The three kinds of map, one row each: the setting a window's box or the
// command line's word turns on, the number the upload command carries
// ("$PMGNCMD,MPUPLOAD,<number>"), the name the log and the reports give
// it, and the command line's word for it. In the order the handshake looks
// at the settings: with several on, each command goes out and the last one
// names the kind.
struct MapKindRow {
  Option setting;
  int command_number;
  const char* name;
  const char* word;
};

inline constexpr std::array<MapKindRow, 3> kMapKindTable{{
    {Option::DetailedMap, 2, "detailed map", "detail"},
    {Option::PrimaryBasemap, 1, "primary basemap", "primary"},
    {Option::SecondaryBasemap, 3, "secondary basemap", "secondary"},
}};

// The row of the command line's `word`, or nullptr for a word of none.
constexpr const MapKindRow* MapKindOfWord(std::string_view word) {
  for (const MapKindRow& row : kMapKindTable) {
    if (word == row.word) return &row;
  }
  return nullptr;
}
