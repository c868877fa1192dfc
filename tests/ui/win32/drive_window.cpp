// gpsupload-drive.exe: drives a running gpsupload.exe from outside its
// process, through its standard controls, as automation does.
//
//   gpsupload-drive.exe [--port NAME] IMAGE
//   gpsupload-drive.exe --show-windows IMAGE
//   gpsupload-drive.exe --demo
//
// Waits for the main window (with --port, the one whose port field says
// NAME: tests that run at once each drive their own; with --demo, the one
// whose status line offers its demo receiver, whose port, file field and
// port search it prints as "port: ", "image: " and "search all ports: "
// lines and whose image it keeps), types IMAGE into the file field, clicks
// Send,
// prints each status line it sees until the upload is over, then closes
// the window. Exit 0 when the status ends in "Transmitted:", 1 otherwise,
// 2 when the window never came. With --show-windows it instead brings up
// the debug log window and the primary basemap dialog (for screenshots)
// and leaves everything open.

#include <windows.h>

#include <cstdio>
#include <string>

#include "serial/win32/win32_text.h"
#include "ui/win32/resource.h"

namespace {

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

}  // namespace

namespace {

// The visible main window, whose port field says `port` when one is given.
struct WindowSearch {
  const wchar_t* port = nullptr;
  bool demo = false;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM search_address) {
  auto& search = *reinterpret_cast<WindowSearch*>(search_address);
  if (!IsWindowVisible(window) || TextOf(window) != L"GPS serial upload") return TRUE;
  if (search.port != nullptr && TextOf(GetDlgItem(window, IDC_COMBOBOX1)) != search.port) return TRUE;
  if (search.demo && TextOf(GetDlgItem(window, IDC_STATUSBAR1)).rfind(L"Demo receiver on ", 0) != 0) return TRUE;
  search.found = window;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool show_windows = false;
  WindowSearch search;
  int next = 1;
  if (argc == 2 && std::wstring(argv[1]) == L"--demo") {
    search.demo = true;
    next = argc;
  }
  for (; next < argc - 1; ++next) {
    const std::wstring word = argv[next];
    if (word == L"--show-windows") {
      show_windows = true;
    } else if (word == L"--port" && next + 1 < argc - 1) {
      search.port = argv[++next];
    } else {
      break;
    }
  }
  if (next != argc - 1 && !search.demo) {
    std::fprintf(stderr, "usage: gpsupload-drive.exe [--show-windows] [--port NAME] IMAGE | --demo\n");
    return 2;
  }
  const wchar_t* image = search.demo ? nullptr : argv[argc - 1];
  // The window is made hidden and set up before it is shown: only a window
  // on the screen is a window the user can work.
  for (int i = 0; i < 600 && search.found == nullptr; ++i) {
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(100);
  }
  const HWND form1 = search.found;
  if (form1 == nullptr) {
    std::fprintf(stderr, "no window \"GPS serial upload\"\n");
    return 2;
  }
  const HWND status = GetDlgItem(form1, IDC_STATUSBAR1);
  if (search.demo) {
    std::printf("port: %s\n", Utf8FromWide(TextOf(GetDlgItem(form1, IDC_COMBOBOX1))).c_str());
    std::printf("image: %s\n", Utf8FromWide(TextOf(GetDlgItem(form1, IDC_EDIT1))).c_str());
    const bool search_all = SendMessageW(GetDlgItem(form1, IDC_CHECKBOX1), BM_GETCHECK, 0, 0) == BST_CHECKED;
    std::printf("search all ports: %s\n", search_all ? "yes" : "no");
  } else {
    SendMessageW(GetDlgItem(form1, IDC_EDIT1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(image));
  }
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
