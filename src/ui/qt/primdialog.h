#pragma once

#include <QWidget>

#include <cstdint>

#include "ui/common/primary_dialog.h"
#include "ui_primdialog.h"

class QAbstractButton;

// The primary basemap dialog: asks before the primary basemap is replaced
// and which receiver family it goes to. Its answer and buttons are the
// shared dialog rules'; the window shows, hides and clicks for them.
class TForm3 : public QWidget, private Ui::TForm3, private PrimaryDialogActions {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);

  // Send of the main window, which the dialog's buttons click.
  void SetSendButton(QAbstractButton* send) { send_ = send; }

  // The stored answer: 0 not asked yet or used up, 1 "OK", 2 "Cancel".
  uint8_t PrimaryConfirm() const { return rules_.PrimaryConfirm; }
  void SetPrimaryConfirm(uint8_t answer) { rules_.PrimaryConfirm = answer; }
  bool PrimaryBasemapTest() { return rules_.PrimaryBasemapTest(); }

 private:
  void ShowDialog() override;
  void HideDialog() override;
  void ClickSend() override;

  PrimaryDialogRules rules_{*this};
  QAbstractButton* send_ = nullptr;
};
