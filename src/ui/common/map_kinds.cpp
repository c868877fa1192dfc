/*
 * Works out which map kind boxes a click clears, in kMapKinds order.
 */
#include "ui/common/map_kinds.h"

std::vector<MapKind> KindsToUncheck(MapKind clicked, bool checked) {
  if (!checked) return {};
  std::vector<MapKind> others;
  for (MapKind kind : kMapKinds) {
    if (kind != clicked) others.push_back(kind);
  }
  return others;
}
