// gpsupload-drive.exe: drives a running gpsupload.exe from outside its
// process, through its standard controls, as automation does.
//
//   gpsupload-drive.exe IMAGE
//   gpsupload-drive.exe --show-windows IMAGE
//
// Waits for the main window, types IMAGE into the file field, clicks Send,
// prints each status line it sees until the upload is over, then closes
// the window. Exit 0 when the status ends in "Transmitted:", 1 otherwise,
// 2 when the window never came. With --show-windows it instead brings up
// the debug log window and the primary basemap dialog (for screenshots)
// and leaves everything open.

#include <windows.h>

#include <cstdio>
#include <string>

#include "serial/win32_text.h"
#include "ui/win32/resource.h"

namespace {

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool show_windows = argc == 3 && std::wstring(argv[1]) == L"--show-windows";
  if (argc != 2 && !show_windows) {
    std::fprintf(stderr, "usage: gpsupload-drive.exe [--show-windows] IMAGE\n");
    return 2;
  }
  const wchar_t* image = argv[argc - 1];
  // The window is made hidden and set up before it is shown: only a window
  // on the screen is a window the user can work.
  HWND form1 = nullptr;
  for (int i = 0; i < 600; ++i) {
    form1 = FindWindowW(nullptr, L"GPS serial upload");
    if (form1 != nullptr && IsWindowVisible(form1)) break;
    form1 = nullptr;
    Sleep(100);
  }
  if (form1 == nullptr) {
    std::fprintf(stderr, "no window \"GPS serial upload\"\n");
    return 2;
  }
  const HWND status = GetDlgItem(form1, IDC_STATUSBAR1);
  SendMessageW(GetDlgItem(form1, IDC_EDIT1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(image));
  if (show_windows) {
    SendMessageW(GetDlgItem(form1, IDC_SPEEDBUTTON2), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(form1, IDC_CHECKBOX4), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(form1, IDC_BUTTON1), BM_CLICK, 0, 0);
    return 0;
  }
  SendMessageW(GetDlgItem(form1, IDC_BUTTON1), BM_CLICK, 0, 0);
  std::wstring last;
  int quiet = 0;
  // Over when the status has not changed for 10 s after a final word.
  for (int i = 0; i < 1200; ++i) {
    const std::wstring now = TextOf(status);
    if (now != last) {
      std::printf("%s\n", Utf8FromWide(now).c_str());
      std::fflush(stdout);
      last = now;
      quiet = 0;
    } else {
      ++quiet;
    }
    if (last.rfind(L"Transmitted:", 0) == 0 && quiet > 5) break;
    // Ten seconds without a change after some word, or thirty with none.
    if (quiet > (last.empty() ? 300 : 100)) break;
    Sleep(100);
  }
  PostMessageW(form1, WM_CLOSE, 0, 0);
  return last.rfind(L"Transmitted:", 0) == 0 ? 0 : 1;
}
