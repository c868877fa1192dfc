#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>

#include "domain/settings.h"
#include "upload/settings_model.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class UiCallQueue;

// The user's choices as the upload worker reads them: a copy of the
// controls kept up to date on the user-interface thread at every change,
// so a read from any thread gives the control's state at that moment. A
// selection the worker makes takes effect in the copy at once and reaches
// the list on the screen through the same queue as the worker's messages.
// Escape pressed in any window of the program counts for the transfer's
// Escape test.
class WindowSettings : public QObject, public Settings {
  Q_OBJECT

 public:
  explicit WindowSettings(UiCallQueue& queue, QObject* parent = nullptr);
  ~WindowSettings() override;

  // Takes the controls of the main window (ComboBox1, ComboBox2, CheckBox1
  // to CheckBox5, Edit1) and of the primary basemap dialog (RadioButton1)
  // by their names, copies their state and follows their changes.
  void Attach(QWidget& form1, QWidget& form3);

  bool Checked(CheckControl control) override;
  int ItemCount(ListControl list) override;
  std::string Item(ListControl list, int index) override;
  int ItemIndex(ListControl list) override;
  void SetItemIndex(ListControl list, int index) override;
  std::string FileName() override;
  bool EscapePressed() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowList(ListControl list, QComboBox* box);
  void FollowCheck(CheckControl control, QCheckBox* box);
  void CopyItems(ListControl list);
  // On the user-interface thread: shows a selection the worker made.
  void ShowSelection(ListControl list, int index);
  QComboBox* ListBox(ListControl list) const;

  UiCallQueue& queue_;
  SettingsModel copy_;
  QPointer<QComboBox> ports_;
  QPointer<QComboBox> rates_;
  // The worker's selections still on their way to each list.
  std::atomic<int> selections_in_flight_[2] = {0, 0};
  // Set while a worker's selection is being shown, so that showing it does
  // not write the copy back.
  bool showing_selection_ = false;
};
