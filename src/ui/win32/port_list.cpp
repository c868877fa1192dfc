/*
 * Fills an owner-drawn combo box with port names and paints a device description beside each.
 * Refresh composes the names, looks up their descriptions and rebuilds the box only when the names
 * differ from those it holds. The descriptions live outside the box in details_, matched to its
 * items by index, so both have to change together. FitDroppedWidth then measures the two columns,
 * and Draw relies on the widths it leaves behind. The selection is remembered as a name in kept_,
 * because indexes shift when ports come and go.
 */
#include "ui/win32/port_list.h"

#include <algorithm>
#include <utility>

#include "domain/upload_state.h"
#include "serial/win32/win32_text.h"
#include "ui/common/start_values.h"
#include "ui/win32/port_detail.h"
#include "upload/port_list.h"

namespace {

// The room left of a row's text, as in the system's own lists.
constexpr int kTextMargin = 2;

std::wstring ItemText(HWND combo, int index) {
  // The reported length leaves out the terminating null that CB_GETLBTEXT writes, hence the extra
  // character; the resize to the copied length drops it again.
  std::wstring text(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
  text.resize(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

HGDIOBJ FontOf(HWND control) { return reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)); }

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

PortList::PortList(HWND combo, const UploadState& state, std::vector<std::string> given_ports, Lister lister,
                   Describer describer)
    : combo_(combo),
      state_(state),
      given_ports_(std::move(given_ports)),
      lister_(std::move(lister)),
      describer_(std::move(describer)),
      kept_(StartPort()) {}

std::vector<std::string> PortList::Items() const {
  std::vector<std::string> items;
  const int count = static_cast<int>(SendMessageW(combo_, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) items.push_back(Utf8FromWide(ItemText(combo_, i)));
  return items;
}

std::string PortList::Detail(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= details_.size()) return {};
  return Utf8FromWide(details_[static_cast<size_t>(index)]);
}

int PortList::Selected() const { return static_cast<int>(SendMessageW(combo_, CB_GETCURSEL, 0, 0)); }

void PortList::Chosen() {
  const int index = Selected();
  const std::vector<std::string> items = Items();
  // With nothing selected the index is -1 and the kept name stays, so a port that went away can
  // still be selected when it returns.
  if (index >= 0 && static_cast<size_t>(index) < items.size()) kept_ = items[static_cast<size_t>(index)];
}

void PortList::Keep(const std::string& name) { kept_ = name; }

bool PortList::Refresh() {
  // Checked before the lister runs, so a refused refresh neither queries the ports nor touches the
  // box.
  if (!state_.UploadIdle) return false;
  const std::vector<std::string> names = ComposePortList(lister_(), given_ports_);
  std::vector<std::wstring> details;
  for (const std::string& name : names) {
    details.push_back(WideFromUtf8(PortDetail(name, describer_ ? describer_(name) : std::string())));
  }
  // Equal names in equal order leave the box alone, and with it the selection and the field's
  // text. A description can still change under the same name, and then only the widths need
  // measuring again.
  if (names == Items()) {
    if (details != details_) {
      details_ = std::move(details);
      FitDroppedWidth();
    }
    return true;
  }

  // The field's text stays as it is while nothing is selected (a port
  // that went away).
  std::wstring field(static_cast<size_t>(GetWindowTextLengthW(combo_)) + 1, L'\0');
  // Read before the reset, which empties the field along with the list.
  field.resize(static_cast<size_t>(GetWindowTextW(combo_, field.data(), static_cast<int>(field.size()))));
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  int selected = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    // Row i has to stay names[i]: both the index selected below and details_ count on the order of
    // adding, so a box that sorts its items would break them.
    SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(names[i]).c_str()));
    if (!kept_.empty() && names[i] == kept_) selected = static_cast<int>(i);
  }
  details_ = std::move(details);
  SendMessageW(combo_, CB_SETCURSEL, selected, 0);
  // Selecting -1 clears the field, so the saved text goes back in after it, not before.
  if (selected < 0) SetWindowTextW(combo_, field.c_str());
  FitDroppedWidth();
  return true;
}

void PortList::FitDroppedWidth() {
  const HDC dc = GetDC(combo_);
  // A fresh device context carries the system font; without the box's own font the widths would
  // not match what Draw paints.
  const HGDIOBJ font = SelectObject(dc, FontOf(combo_));
  const int count = static_cast<int>(SendMessageW(combo_, CB_GETCOUNT, 0, 0));
  name_width_ = 0;
  int detail_width = 0;
  for (int i = 0; i < count; ++i) {
    name_width_ = std::max(name_width_, TextWidth(dc, ItemText(combo_, i)));
    if (static_cast<size_t>(i) < details_.size()) {
      detail_width = std::max(detail_width, TextWidth(dc, details_[static_cast<size_t>(i)]));
    }
  }
  gap_ = TextWidth(dc, L"MM");
  SelectObject(dc, font);
  ReleaseDC(combo_, dc);
  // With names up to 40 pixels, details up to 120 and a gap of 20, the text needs 4 + 40 + 20 +
  // 120 = 184 pixels, plus scroll bar and borders. Without any detail the gap falls away too,
  // leaving 4 + 40 = 44.
  const int rows = 2 * kTextMargin + name_width_ + (detail_width > 0 ? gap_ + detail_width : 0) +
                   GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXBORDER);
  RECT box{};
  GetWindowRect(combo_, &box);
  SendMessageW(combo_, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(std::max<LONG>(rows, box.right - box.left)), 0);
}

void PortList::Draw(const DRAWITEMSTRUCT& item) const {
  // An itemID of -1 means there is no item to draw, as in an empty list.
  if (item.itemID == static_cast<UINT>(-1)) return;
  const int index = static_cast<int>(item.itemID);
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const HDC dc = item.hDC;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const HGDIOBJ font = SelectObject(dc, FontOf(combo_));
  const int mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF color = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  constexpr UINT kRow = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  RECT text = item.rcItem;
  text.left += kTextMargin;
  const std::wstring name = ItemText(combo_, index);
  DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &text, kRow);
  // The device's own name in a column of its own, in the colour of
  // secondary text.
  if (static_cast<size_t>(index) < details_.size() && !details_[static_cast<size_t>(index)].empty()) {
    const std::wstring& detail = details_[static_cast<size_t>(index)];
    // Starts each detail at the same place, whatever the length of its row's name: with a widest
    // name of 40 and a gap of 20, at 2 + 40 + 20 = 62 pixels from the row's left edge.
    text.left += name_width_ + gap_;
    if (!selected) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, detail.c_str(), static_cast<int>(detail.size()), &text, kRow);
  }
  // The context belongs to the sender of the message, so colour, mode and font go back to what
  // they were.
  SetTextColor(dc, color);
  SetBkMode(dc, mode);
  SelectObject(dc, font);
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
}
