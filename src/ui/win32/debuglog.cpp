/*
 * Mirrors a DebugLog into the edit control of a modeless dialog. The constructor writes the lines
 * already logged and then registers as the log's view; after that an added line is appended in
 * place, while a replaced or removed one has the whole text written again. The destructor
 * unregisters before the window goes, so that no notification meets a destroyed control.
 */
#include "ui/win32/debuglog.h"

#include "ui/win32/display_text.h"
#include "ui/win32/resource.h"

TForm2::TForm2(HINSTANCE instance, DebugLog& log) : log_(log) {
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_FORM2), nullptr, DialogProc,
                               reinterpret_cast<LPARAM>(this));
  memo_ = GetDlgItem(window_, IDC_MEMO1);
  SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);  // no limit but memory
  // Outer size 248 x 385 at 489, 151, beside the main window.
  SetWindowPos(window_, nullptr, 489, 151, 248, 385, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWholeLog();
  log_.SetView(this);
}

TForm2::~TForm2() {
  log_.SetView(nullptr);
  if (window_ != nullptr) DestroyWindow(window_);
}

void TForm2::Show() {
  ShowWindow(window_, SW_SHOW);
  // Raises a window that is already shown but covered by others, which SW_SHOW need not do.
  SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TForm2::Hide() { ShowWindow(window_, SW_HIDE); }
bool TForm2::Visible() const { return IsWindowVisible(window_) != FALSE; }

std::wstring TForm2::Text() const {
  // One place more than the length, for the terminator GetWindowTextW writes; the count it returns
  // then cuts it off. Five characters take a buffer of 6 and end as a string of 5.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(memo_)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(memo_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TForm2::ScrollToEnd() {
  const LRESULT end = GetWindowTextLengthW(memo_);
  // Start and end are equal, so nothing is selected: the caret sits after the last character, and
  // the EM_REPLACESEL of LineAdded inserts there instead of overwriting.
  SendMessageW(memo_, EM_SETSEL, end, end);
  SendMessageW(memo_, EM_SCROLLCARET, 0, 0);
}

void TForm2::LineAdded(const std::string& line) {
  ScrollToEnd();
  const std::wstring added = L"\r\n" + OneLogLine(line);
  SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

void TForm2::LastLineReplaced(const std::string& /*line*/) { ShowWholeLog(); }
void TForm2::LinesRemoved(size_t /*first*/, size_t /*count*/) { ShowWholeLog(); }

void TForm2::ShowWholeLog() {
  std::wstring text;
  bool first = true;
  for (const std::string& line : log_.Lines()) {
    if (!first) text += L"\r\n";
    text += OneLogLine(line);
    first = false;
  }
  SetWindowTextW(memo_, text.c_str());
  ScrollToEnd();
}

INT_PTR CALLBACK TForm2::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    return TRUE;
  }
  switch (message) {
    case WM_SIZE:
      MoveWindow(GetDlgItem(window, IDC_MEMO1), 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      return TRUE;
    case WM_CLOSE:
      // The close button hides the window; its content stays.
      ShowWindow(window, SW_HIDE);
      return TRUE;
    case WM_COMMAND:
      // Escape and Enter in the memo close nothing.
      if (LOWORD(wparam) == IDCANCEL || LOWORD(wparam) == IDOK) return TRUE;
      break;
    default: break;
  }
  return FALSE;
}
