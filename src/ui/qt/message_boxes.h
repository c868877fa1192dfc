#pragma once

#include <QString>

#include "ui/common/box_buttons.h"

// The program's message boxes: a title, a text whose lines are separated by
// CR LF, and the buttons. A box has no owner window, and the caller waits
// for the answer; closing a box that has Cancel answers Cancel.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual BoxAnswer Show(const QString& title, const QString& text, BoxButtons buttons) = 0;
};

// The boxes on the screen.
class QtMessageBoxes : public MessageBoxes {
 public:
  BoxAnswer Show(const QString& title, const QString& text, BoxButtons buttons) override;
};
