#pragma once

#include <cstdint>

// The primary basemap dialog as its rules act on it: each toolkit maps
// these onto its own dialog.
class PrimaryDialogActions {
 public:
  virtual ~PrimaryDialogActions() = default;
  // Shown in front, without waiting for it (it is not modal).
  virtual void ShowDialog() = 0;
  virtual void HideDialog() = 0;
  // A click on the main window's Send, exactly as the user's.
  virtual void ClickSend() = 0;
};

// The dialog's answer and its handlers. Not modal: its buttons store the
// answer in PrimaryConfirm and click Send, and that Send acts on it.
class PrimaryDialogRules {
 public:
  static constexpr uint8_t kNoAnswer = 0;
  static constexpr uint8_t kConfirmed = 1;
  static constexpr uint8_t kDeclined = 2;

  explicit PrimaryDialogRules(PrimaryDialogActions& dialog) : dialog_(dialog) {}

  // 0 not asked yet or used up, 1 "OK", 2 "Cancel".
  uint8_t PrimaryConfirm = kNoAnswer;

  void FormCreate() { PrimaryConfirm = kNoAnswer; }
  void Button1Click();  // "OK"
  void Button2Click();  // "Cancel"
  // Send's test when "bsmap prim." is checked and a file name is set: shows
  // the dialog and says stop while no answer is stored; otherwise hides it,
  // uses up the answer, and says whether Send goes on.
  bool PrimaryBasemapTest();

 private:
  PrimaryDialogActions& dialog_;
};
