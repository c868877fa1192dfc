/*
 * Turns a title, a text and a button choice into a blocking system box, whose result becomes Ok or
 * Cancel.
 */
#include "ui/win32/message_boxes.h"

#include <windows.h>

BoxAnswer SystemMessageBoxes::Show(const std::wstring& title, const std::wstring& text, BoxButtons buttons) {
  const UINT type = buttons == BoxButtons::OkCancel ? MB_OKCANCEL : MB_OK;
  // Every result but IDOK, even the 0 of a box that failed to open, counts as Cancel.
  return MessageBoxW(nullptr, text.c_str(), title.c_str(), type | MB_TASKMODAL) == IDOK ? BoxAnswer::Ok
                                                                                       : BoxAnswer::Cancel;
}
