#include "ui/win32/port_list.h"

#include <algorithm>
#include <utility>

#include "domain/upload_state.h"
#include "serial/win32_text.h"

PortList::PortList(HWND combo, const UploadState& state, std::vector<std::string> given_ports, Lister lister)
    : combo_(combo), state_(state), given_ports_(std::move(given_ports)), lister_(std::move(lister)) {}

std::vector<std::string> PortList::Items() const {
  std::vector<std::string> items;
  const int count = static_cast<int>(SendMessageW(combo_, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    std::wstring text(static_cast<size_t>(SendMessageW(combo_, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(SendMessageW(combo_, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
    items.push_back(Utf8FromWide(text));
  }
  return items;
}

int PortList::Selected() const { return static_cast<int>(SendMessageW(combo_, CB_GETCURSEL, 0, 0)); }

void PortList::Chosen() {
  const int index = Selected();
  if (index >= 0) kept_ = Items()[static_cast<size_t>(index)];
}

bool PortList::Refresh() {
  if (!state_.UploadIdle) return false;
  std::vector<std::string> names = {"COM1", "COM2", "COM3", "COM4", "COM5"};
  const auto add = [&names](const std::string& name) {
    const bool listed = std::any_of(names.begin(), names.end(), [&name](const std::string& known) {
      return CompareStringOrdinal(WideFromUtf8(known).c_str(), -1, WideFromUtf8(name).c_str(), -1, TRUE) ==
             CSTR_EQUAL;
    });
    if (!listed) names.push_back(name);
  };
  for (const std::string& name : lister_()) add(name);
  for (const std::string& name : given_ports_) add(name);
  if (names == Items()) return true;

  // The field's text stays as it is while nothing is selected ("COM1" at start).
  std::wstring field(static_cast<size_t>(GetWindowTextLengthW(combo_)) + 1, L'\0');
  field.resize(static_cast<size_t>(GetWindowTextW(combo_, field.data(), static_cast<int>(field.size()))));
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  int selected = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(names[i]).c_str()));
    if (!kept_.empty() && names[i] == kept_) selected = static_cast<int>(i);
  }
  SendMessageW(combo_, CB_SETCURSEL, selected, 0);
  if (selected < 0) SetWindowTextW(combo_, field.c_str());
  return true;
}
