/*
 * Puts a choice into the copy, then posts it to the window, if one is set, without waiting for it.
 */
#include "ui/win32/control_settings.h"

#include "ui/win32/window_messages.h"

void ControlSettings::Choose(ChoiceList list, int index) {
  copy_.Choose(list, index);
  const HWND window = window_.load();
  if (window != nullptr) PostMessageW(window, kChooseMessage, static_cast<WPARAM>(list), index);
}
