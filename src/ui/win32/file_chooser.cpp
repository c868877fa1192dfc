/*
 * Asks the user for a file and keeps its folder in the registry for the next time. The stored
 * folder is read before the dialog opens and written only after a pick, so cancelling leaves it as
 * it was.
 */
#include "ui/win32/file_chooser.h"

#include <commdlg.h>

#include <vector>

namespace {
constexpr wchar_t kKey[] = L"Software\\gpsupload";
constexpr wchar_t kValue[] = L"LastImageFolder";
}  // namespace

std::wstring LastImageFolder() {
  wchar_t folder[MAX_PATH * 4] = {};
  // One character is held back, so the zeroed buffer always ends in a terminator.
  DWORD size = sizeof folder - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_SZ, nullptr, folder, &size) != ERROR_SUCCESS) {
    return {};
  }
  return folder;
}

void RememberImageFolder(const std::wstring& file_name) {
  const size_t slash = file_name.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return;
  const std::wstring folder = file_name.substr(0, slash);
  // The size is in bytes and includes the terminator: "C:\maps" has 7 characters and is stored as
  // 16 bytes.
  RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_SZ, folder.c_str(),
                  static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

std::wstring SystemFileChooser::ChooseOpenFile(HWND owner) {
  // Zero-filled because the dialog also reads this buffer, as the name to start with.
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring folder = LastImageFolder();
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&dialog)) return {};
  std::wstring chosen(name.data());
  RememberImageFolder(chosen);
  return chosen;
}
