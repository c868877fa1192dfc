#include "ui/common/primary_dialog.h"

void PrimaryDialogRules::Button1Click() {
  PrimaryConfirm = kConfirmed;
  dialog_.ClickSend();
}

void PrimaryDialogRules::Button2Click() {
  PrimaryConfirm = kDeclined;
  dialog_.ClickSend();
}

bool PrimaryDialogRules::PrimaryBasemapTest() {
  const uint8_t answer = PrimaryConfirm;
  if (answer == kNoAnswer) {
    dialog_.ShowDialog();
    return false;
  }
  // The buttons leave the dialog up: only the Send they click takes it away.
  dialog_.HideDialog();
  PrimaryConfirm = kNoAnswer;
  return answer == kConfirmed;
}
