#pragma once

#include <windows.h>

#include <string>

// The main window's file-open dialog.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The full name of the file the user picked; empty when the user cancelled.
  virtual std::wstring ChooseOpenFile(HWND owner) = 0;
};

// The system's file-open dialog with no file-type filter, opened in the
// folder of the last image chosen, which is kept per user under
// HKEY_CURRENT_USER\Software\gpsupload (value "LastImageFolder").
class SystemFileChooser : public FileChooser {
 public:
  std::wstring ChooseOpenFile(HWND owner) override;
};

// The folder the file dialog opens in, and where the choice is kept.
std::wstring LastImageFolder();
void RememberImageFolder(const std::wstring& file_name);
