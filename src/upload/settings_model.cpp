/*
 * Holds the settings behind one mutex, which each call takes for itself. The setters and the
 * worker's reads meet in the same fields, and two calls in a row may see different states. A
 * list's chosen index is either -1 or a valid position in its items; Choose(), SetItems() and
 * Select() all keep it so.
 */
#include "upload/settings_model.h"

namespace {
size_t Slot(ChoiceList list) { return list == ChoiceList::Ports ? 0 : 1; }
}  // namespace

std::vector<std::string> SettingsModel::DefaultPorts() {
  return {"COM1", "COM2", "COM3", "COM4", "COM5"};
}

std::vector<std::string> SettingsModel::DefaultRates() {
  return {"1200", "4800", "9600", "19200", "57600", "115200"};
}

SettingsModel::SettingsModel()
    : checked_{{Option::SearchEveryPort, true},  {Option::SearchEveryRate, true},
               {Option::DetailedMap, true},  {Option::PrimaryBasemap, false},
               {Option::SecondaryBasemap, false}, {Option::LegacyReceiver, false}},
      items_{DefaultPorts(), DefaultRates()} {}

bool SettingsModel::IsOn(Option control) {
  std::lock_guard lock(mutex_);
  // An option missing from the map would be added here as off.
  return checked_[control];
}

int SettingsModel::ItemCount(ChoiceList list) {
  std::lock_guard lock(mutex_);
  return static_cast<int>(items_[Slot(list)].size());
}

std::string SettingsModel::Item(ChoiceList list, int index) {
  std::lock_guard lock(mutex_);
  const auto& items = items_[Slot(list)];
  // The list may have shrunk since the caller asked for its count, so a stale index yields an
  // empty string.
  if (index < 0 || index >= static_cast<int>(items.size())) return {};
  return items[static_cast<size_t>(index)];
}

int SettingsModel::ChosenIndex(ChoiceList list) {
  std::lock_guard lock(mutex_);
  return index_[Slot(list)];
}

void SettingsModel::Choose(ChoiceList list, int index) {
  std::lock_guard lock(mutex_);
  const int count = static_cast<int>(items_[Slot(list)].size());
  // With five items, 0 to 4 are kept, while 5 or -2 becomes -1, no selection.
  index_[Slot(list)] = (index >= 0 && index < count) ? index : -1;
}

std::string SettingsModel::ImageFile() {
  std::lock_guard lock(mutex_);
  return file_name_;
}

bool SettingsModel::EscapePressed() {
  std::lock_guard lock(mutex_);
  const bool pressed = escape_;
  // Cleared under the same lock as the read, so one press is reported to one caller only.
  escape_ = false;
  return pressed;
}

void SettingsModel::SetOn(Option control, bool checked) {
  std::lock_guard lock(mutex_);
  checked_[control] = checked;
}

void SettingsModel::SetItems(ChoiceList list, std::vector<std::string> items) {
  std::lock_guard lock(mutex_);
  items_[Slot(list)] = std::move(items);
  // The position is kept, not the text: index 4 survives a new list of six, whatever item is there
  // now, but becomes -1 with a list of three.
  if (index_[Slot(list)] >= static_cast<int>(items_[Slot(list)].size())) index_[Slot(list)] = -1;
}

std::vector<std::string> SettingsModel::Items(ChoiceList list) const {
  std::lock_guard lock(mutex_);
  return items_[Slot(list)];
}

void SettingsModel::SetImageFile(std::string name) {
  std::lock_guard lock(mutex_);
  file_name_ = std::move(name);
}

void SettingsModel::PressEscape() {
  std::lock_guard lock(mutex_);
  escape_ = true;
}

bool SettingsModel::Select(ChoiceList list, const std::string& text) {
  std::lock_guard lock(mutex_);
  const auto& items = items_[Slot(list)];
  for (size_t i = 0; i < items.size(); ++i) {
    // The match is exact, and the first of equal items wins. Without a match the earlier selection
    // stays.
    if (items[i] == text) {
      index_[Slot(list)] = static_cast<int>(i);
      return true;
    }
  }
  return false;
}
