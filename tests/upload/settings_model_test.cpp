/*
 * Checks a fresh SettingsModel's start values and its Escape flag; each test builds its own model,
 * so no state passes between them.
 */
#include <gtest/gtest.h>

#include "upload/settings_model.h"

namespace {

TEST(Settings, StartValuesMatchTheMainWindow) {
  SettingsModel settings;
  EXPECT_EQ(settings.ItemCount(ChoiceList::Ports), 5);
  EXPECT_EQ(settings.ChosenIndex(ChoiceList::Ports), -1);
  // No port selected (the windows select their start port themselves): the
  // name the upload reads is empty.
  EXPECT_EQ(settings.Item(ChoiceList::Ports, settings.ChosenIndex(ChoiceList::Ports)), "");
  // Five ports take indexes 0 to 4, so 5 is the first past the end: it reads as empty, just as -1
  // does.
  EXPECT_EQ(settings.Item(ChoiceList::Ports, 5), "");
  EXPECT_EQ(settings.ChosenIndex(ChoiceList::Rates), 0);
  EXPECT_EQ(settings.Item(ChoiceList::Rates, 5), "115200");
  EXPECT_TRUE(settings.IsOn(Option::SearchEveryPort));
  EXPECT_TRUE(settings.IsOn(Option::SearchEveryRate));
  EXPECT_TRUE(settings.IsOn(Option::DetailedMap));
  EXPECT_FALSE(settings.IsOn(Option::PrimaryBasemap));
  EXPECT_FALSE(settings.IsOn(Option::SecondaryBasemap));
  EXPECT_FALSE(settings.IsOn(Option::LegacyReceiver));
  EXPECT_EQ(settings.ImageFile(), "");
}

TEST(Settings, EscapeIsReportedOncePerPress) {
  SettingsModel settings;
  EXPECT_FALSE(settings.EscapePressed());
  settings.PressEscape();
  // Reading the press also clears it, so the order of these two calls matters: the first takes the
  // press, the second finds none.
  EXPECT_TRUE(settings.EscapePressed());
  EXPECT_FALSE(settings.EscapePressed());
}

}  // namespace
