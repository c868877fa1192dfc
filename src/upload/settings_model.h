#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "domain/settings.h"

// The user's choices held in memory, with the main window's start values:
// ports COM1..COM5, rates 1200..115200 with 1200 selected, both searches
// on, "detail" checked. No port is selected here: the windows select their
// start port (ui/common's StartPort) and the command line names a port or
// searches them all. Safe to read and change from several threads; the
// command line and the tests use it in place of the windows.
class SettingsModel : public Settings {
 public:
  SettingsModel();

  bool IsOn(Option control) override;
  int ItemCount(ChoiceList list) override;
  std::string Item(ChoiceList list, int index) override;
  int ChosenIndex(ChoiceList list) override;
  void Choose(ChoiceList list, int index) override;
  std::string ImageFile() override;
  bool EscapePressed() override;

  void SetOn(Option control, bool checked);
  void SetItems(ChoiceList list, std::vector<std::string> items);
  std::vector<std::string> Items(ChoiceList list) const;
  void SetImageFile(std::string name);
  // Marks Escape as pressed; the next EscapePressed() reports it once.
  void PressEscape();
  // Selects the item with this text; false when the list does not hold it.
  bool Select(ChoiceList list, const std::string& text);

  static std::vector<std::string> DefaultPorts();
  static std::vector<std::string> DefaultRates();

 private:
  mutable std::mutex mutex_;
  std::map<Option, bool> checked_;
  std::vector<std::string> items_[2];
  int index_[2] = {-1, 0};
  std::string file_name_;
  bool escape_ = false;
};
