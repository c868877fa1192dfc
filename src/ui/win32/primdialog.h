#pragma once

#include <windows.h>

#include <functional>

#include "ui/common/primary_dialog.h"

// The primary basemap dialog, "Primary basemap upload": asks before the
// primary basemap is replaced and which receiver family it goes to. Not
// modal: its buttons store the answer and click Send, and that Send acts on
// it (the answer and Send's test are its rules').
class TForm3 : private PrimaryDialogActions {
 public:
  // `send` clicks the main window's Send; `family_changed` hears the
  // RadioButton1 state whenever it may have changed.
  TForm3(HINSTANCE instance, std::function<void()> send, std::function<void(bool)> family_changed);
  ~TForm3() override;
  TForm3(const TForm3&) = delete;
  TForm3& operator=(const TForm3&) = delete;

  HWND Handle() const { return window_; }
  bool Visible() const { return IsWindowVisible(window_) != FALSE; }
  // The stored answer (PrimaryConfirm) and Send's test on it.
  PrimaryDialogRules& Rules() { return rules_; }

 private:
  void ShowDialog() override;
  void HideDialog() override;
  void ClickSend() override { send_(); }

  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  std::function<void()> send_;
  std::function<void(bool)> family_changed_;
  PrimaryDialogRules rules_{*this};
  HWND window_ = nullptr;
};
