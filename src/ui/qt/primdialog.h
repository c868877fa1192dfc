#pragma once

#include <QWidget>

#include <cstdint>

#include "ui_primdialog.h"

class QAbstractButton;

// The primary basemap dialog: asks before the primary basemap is replaced
// and which receiver family it goes to. Not modal: its buttons store the
// answer in PrimaryConfirm and click Send, and that Send acts on it.
class TForm3 : public QWidget, private Ui::TForm3 {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);

  // The dialog's answer: 0 not asked yet or used up, 1 "OK", 2 "Cancel".
  uint8_t PrimaryConfirm = 0;

  // Send of the main window, which the dialog's buttons click.
  void SetSendButton(QAbstractButton* send) { send_ = send; }

  // Send's test when "bsmap prim." is checked and a file name is set: shows
  // the dialog and says stop while no answer is stored; otherwise hides it,
  // uses up the answer, and says whether Send goes on.
  bool PrimaryBasemapTest();

  void FormCreate();
  void Button1Click();
  void Button2Click();

 private:
  QAbstractButton* send_ = nullptr;
};
