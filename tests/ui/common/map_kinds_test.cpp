/*
 * Checks KindsToUncheck against a table of the six pairs of clicked box and new state. EXPECT_EQ
 * compares whole vectors, so a checked box must give the other two kinds in the order detail,
 * primary, secondary, and an unchecked one an empty list.
 */
#include <gtest/gtest.h>

#include "ui/common/map_kinds.h"

namespace {

using Kinds = std::vector<MapKind>;

struct KindCase {
  MapKind clicked;
  bool checked;
  Kinds unchecked;
};

TEST(MapKinds, ACheckedBoxUnchecksTheOtherTwoInOrderAnUncheckedOneNothing) {
  const KindCase cases[] = {
      {MapKind::Detail, true, {MapKind::PrimaryBasemap, MapKind::SecondaryBasemap}},
      {MapKind::PrimaryBasemap, true, {MapKind::Detail, MapKind::SecondaryBasemap}},
      {MapKind::SecondaryBasemap, true, {MapKind::Detail, MapKind::PrimaryBasemap}},
      {MapKind::Detail, false, {}},
      {MapKind::PrimaryBasemap, false, {}},
      {MapKind::SecondaryBasemap, false, {}},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(KindsToUncheck(c.clicked, c.checked), c.unchecked)
        << "box " << static_cast<int>(c.clicked) << (c.checked ? " checked" : " unchecked");
  }
}

}  // namespace
