#include "ui/common/main_window_handlers.h"

#include "domain/upload_state.h"
#include "ui/common/box_texts.h"
#include "ui/common/repair.h"
#include "ui/common/send.h"

namespace {

constexpr const char* kLogHidden = ">>";
constexpr const char* kLogShown = "<<";

}  // namespace

void MainWindowRules::FormCreate() { state_.UploadIdle = true; }

void MainWindowRules::MapKindClicked(MapKind kind) {
  for (MapKind other : KindsToUncheck(kind, window_.MapKindChecked(kind))) window_.SetMapKindChecked(other, false);
}

void MainWindowRules::CheckBox3Click() { MapKindClicked(MapKind::Detail); }
void MainWindowRules::CheckBox4Click() { MapKindClicked(MapKind::PrimaryBasemap); }
void MainWindowRules::CheckBox5Click() { MapKindClicked(MapKind::SecondaryBasemap); }

void MainWindowRules::SpeedButton1Click() {
  // A cancelled choice empties the field, also when it held a name.
  window_.SetImageFileName(window_.ChooseImageFile());
  // Two clicks leave the toggle's caption as it was, and bring the log
  // window back when the user had closed it with its own close button.
  if (!window_.LogWindowVisible()) {
    window_.ClickLogToggle();
    window_.ClickLogToggle();
  }
}

void MainWindowRules::Button1Click() { Send(state_, window_); }

void MainWindowRules::Button2Click() { window_.StopWorker(); }

void MainWindowRules::SpeedButton2Click() {
  // The whole caption is compared: it does not follow a log window closed
  // by its own close button.
  if (window_.LogToggleCaption() == kLogHidden) {
    window_.SetLogToggleCaption(kLogShown);
    window_.ShowLogWindow();
  } else {
    window_.SetLogToggleCaption(kLogHidden);
    window_.HideLogWindow();
  }
}

void MainWindowRules::SpeedButton3Click() { window_.ShowBox("Info", InformationText(), BoxButtons::Ok); }

void MainWindowRules::SpeedButton4Click() { Repair(state_, window_); }

void MainWindowRules::FormClose() {
  // A running upload is stopped first as by Terminate, so the receiver
  // gets its end-of-transfer frame and the worker touches no window after
  // they are gone.
  window_.StopWorker();
}
