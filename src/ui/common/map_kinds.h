#pragma once

#include <vector>

// The three kinds of map a window offers, one box each.
enum class MapKind { Detail, PrimaryBasemap, SecondaryBasemap };
inline constexpr MapKind kMapKinds[] = {MapKind::Detail, MapKind::PrimaryBasemap, MapKind::SecondaryBasemap};

// The boxes to uncheck, in this order, after the box of `clicked` was
// clicked and is now `checked`: a box that ends up checked unchecks the
// other two; one that ends up unchecked changes nothing else, so none may be
// checked.
std::vector<MapKind> KindsToUncheck(MapKind clicked, bool checked);
