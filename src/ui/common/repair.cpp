#include "ui/common/repair.h"

#include "domain/upload_state.h"
#include "ui/common/box_texts.h"
#include "ui/common/main_window_actions.h"

void Repair(UploadState& state, MainWindowActions& window) {
  if (window.ShowBox("Repair mode", RepairText(), BoxButtons::OkCancel) == BoxAnswer::Ok) {
    // Stopped before the flag is set: the stop's clean-up clears it, and a
    // worker still running would read it at its handshake.
    if (!state.UploadIdle) window.ClickTerminate();
    state.RepairMode = true;
    window.ClickSend();
  } else if (state.UploadIdle) {
    state.RepairMode = false;
  }
}
