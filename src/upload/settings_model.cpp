#include "upload/settings_model.h"

namespace {
size_t Slot(ListControl list) { return list == ListControl::ComboBox1 ? 0 : 1; }
}  // namespace

std::vector<std::string> SettingsModel::DefaultPorts() {
  return {"COM1", "COM2", "COM3", "COM4", "COM5"};
}

std::vector<std::string> SettingsModel::DefaultRates() {
  return {"1200", "4800", "9600", "19200", "57600", "115200"};
}

SettingsModel::SettingsModel()
    : checked_{{CheckControl::CheckBox1, true},  {CheckControl::CheckBox2, true},
               {CheckControl::CheckBox3, true},  {CheckControl::CheckBox4, false},
               {CheckControl::CheckBox5, false}, {CheckControl::RadioButton1, false}},
      items_{DefaultPorts(), DefaultRates()} {}

bool SettingsModel::Checked(CheckControl control) {
  std::lock_guard lock(mutex_);
  return checked_[control];
}

int SettingsModel::ItemCount(ListControl list) {
  std::lock_guard lock(mutex_);
  return static_cast<int>(items_[Slot(list)].size());
}

std::string SettingsModel::Item(ListControl list, int index) {
  std::lock_guard lock(mutex_);
  const auto& items = items_[Slot(list)];
  if (index < 0 || index >= static_cast<int>(items.size())) return {};
  return items[static_cast<size_t>(index)];
}

int SettingsModel::ItemIndex(ListControl list) {
  std::lock_guard lock(mutex_);
  return index_[Slot(list)];
}

void SettingsModel::SetItemIndex(ListControl list, int index) {
  std::lock_guard lock(mutex_);
  const int count = static_cast<int>(items_[Slot(list)].size());
  index_[Slot(list)] = (index >= 0 && index < count) ? index : -1;
}

std::string SettingsModel::FileName() {
  std::lock_guard lock(mutex_);
  return file_name_;
}

bool SettingsModel::EscapePressed() {
  std::lock_guard lock(mutex_);
  const bool pressed = escape_;
  escape_ = false;
  return pressed;
}

void SettingsModel::SetChecked(CheckControl control, bool checked) {
  std::lock_guard lock(mutex_);
  checked_[control] = checked;
}

void SettingsModel::SetItems(ListControl list, std::vector<std::string> items) {
  std::lock_guard lock(mutex_);
  items_[Slot(list)] = std::move(items);
  if (index_[Slot(list)] >= static_cast<int>(items_[Slot(list)].size())) index_[Slot(list)] = -1;
}

std::vector<std::string> SettingsModel::Items(ListControl list) const {
  std::lock_guard lock(mutex_);
  return items_[Slot(list)];
}

void SettingsModel::SetFileName(std::string name) {
  std::lock_guard lock(mutex_);
  file_name_ = std::move(name);
}

void SettingsModel::PressEscape() {
  std::lock_guard lock(mutex_);
  escape_ = true;
}

bool SettingsModel::Select(ListControl list, const std::string& text) {
  std::lock_guard lock(mutex_);
  const auto& items = items_[Slot(list)];
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) {
      index_[Slot(list)] = static_cast<int>(i);
      return true;
    }
  }
  return false;
}
