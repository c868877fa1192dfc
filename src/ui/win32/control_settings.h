#pragma once

#include <windows.h>

#include <atomic>

#include "domain/settings.h"
#include "upload/settings_model.h"

// The user's choices as the upload reads them: a copy of the controls (the
// main window's ComboBox1, ComboBox2, CheckBox1 to CheckBox5 and Edit1, the
// primary basemap dialog's RadioButton1), which the window brings up to
// date on its own thread at every change, so that the worker reads them at
// any moment without waiting for the window. A choice the worker makes in
// a list takes effect in the copy at once and reaches the list on the
// screen as a posted message.
class ControlSettings : public Settings {
 public:
  void SetWindow(HWND form1) { window_.store(form1); }
  // What the window writes into.
  SettingsModel& Copy() { return copy_; }

  bool IsOn(Option option) override { return copy_.IsOn(option); }
  int ItemCount(ChoiceList list) override { return copy_.ItemCount(list); }
  std::string Item(ChoiceList list, int index) override { return copy_.Item(list, index); }
  int ChosenIndex(ChoiceList list) override { return copy_.ChosenIndex(list); }
  void Choose(ChoiceList list, int index) override;
  std::string ImageFile() override { return copy_.ImageFile(); }
  bool EscapePressed() override { return copy_.EscapePressed(); }

 private:
  SettingsModel copy_;
  std::atomic<HWND> window_{nullptr};
};
