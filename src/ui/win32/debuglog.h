#pragma once

#include <windows.h>

#include <string>

#include "upload/debug_log.h"

// The debug log window, "Debug Log": the log in the memo Memo1, which fills
// the window and follows its size. Created hidden; its close button hides
// it, and the log fills whether it is shown or not. Runs on the window
// thread only: the worker's lines reach it through the main window.
class TForm2 : public DebugLog::View {
 public:
  TForm2(HINSTANCE instance, DebugLog& log);
  ~TForm2() override;
  TForm2(const TForm2&) = delete;
  TForm2& operator=(const TForm2&) = delete;

  HWND Handle() const { return window_; }
  void Show();
  void Hide();
  bool Visible() const;
  // The memo's whole text, lines ended by CR LF.
  std::wstring Text() const;

  void LineAdded(const std::string& line) override;
  void LastLineReplaced(const std::string& line) override;
  void LinesRemoved(size_t first, size_t count) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Writes the whole log into the memo again (after a line went or changed:
  // the memo wraps lines, so its own line numbers are not the log's).
  void ShowWholeLog();
  void ScrollToEnd();

  DebugLog& log_;
  HWND window_ = nullptr;
  HWND memo_ = nullptr;
};
