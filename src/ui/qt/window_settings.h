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

  bool IsOn(Option control) override;
  int ItemCount(ChoiceList list) override;
  std::string Item(ChoiceList list, int index) override;
  int ChosenIndex(ChoiceList list) override;
  void Choose(ChoiceList list, int index) override;
  std::string ImageFile() override;
  bool EscapePressed() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowList(ChoiceList list, QComboBox* box);
  void FollowCheck(Option control, QCheckBox* box);
  void CopyItems(ChoiceList list);
  // On the user-interface thread: shows a selection the worker made.
  void ShowSelection(ChoiceList list, int index);
  QComboBox* ListBox(ChoiceList list) const;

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
