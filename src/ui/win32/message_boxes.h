#pragma once

#include <string>

#include "ui/common/box_buttons.h"

// The main window's message boxes: a title, a text and buttons; the caller
// waits for the answer. Closing a box that has "Cancel" counts as "Cancel".
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual BoxAnswer Show(const std::wstring& title, const std::wstring& text, BoxButtons buttons) = 0;
};

// The system's message boxes, shown without an owner window.
class SystemMessageBoxes : public MessageBoxes {
 public:
  BoxAnswer Show(const std::wstring& title, const std::wstring& text, BoxButtons buttons) override;
};
