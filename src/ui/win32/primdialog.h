#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

// The primary basemap dialog, "Primary basemap upload": asks before the
// primary basemap is replaced and which receiver family it goes to. Not
// modal: its buttons store the answer in PrimaryConfirm and click Send, and
// that Send acts on it.
class TForm3 {
 public:
  static constexpr uint8_t kNoAnswer = 0;
  static constexpr uint8_t kConfirmed = 1;
  static constexpr uint8_t kDeclined = 2;

  // `send` clicks the main window's Send; `family_changed` hears the
  // RadioButton1 state whenever it may have changed.
  TForm3(HINSTANCE instance, std::function<void()> send, std::function<void(bool)> family_changed);
  ~TForm3();
  TForm3(const TForm3&) = delete;
  TForm3& operator=(const TForm3&) = delete;

  HWND Handle() const { return window_; }
  bool Visible() const { return IsWindowVisible(window_) != FALSE; }

  // Send's test when "bsmap prim." is checked and a file name is set: shows
  // the dialog and says stop while no answer is stored; otherwise hides it,
  // uses up the answer, and says whether Send goes on.
  bool PrimaryBasemapTest();

  void FormCreate() { PrimaryConfirm = kNoAnswer; }
  void Button1Click();
  void Button2Click();

  uint8_t PrimaryConfirm = kNoAnswer;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  std::function<void()> send_;
  std::function<void(bool)> family_changed_;
  HWND window_ = nullptr;
};
