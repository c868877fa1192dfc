#pragma once

#include <QString>
#include <QWidget>

#include "ui_debuglog.h"

// The debug log window: every message of every upload, one per line, in
// the memo Memo1. The log fills whether or not the window is shown. The log
// operations run on the user-interface thread only; the worker reaches them
// through WindowFeedback.
class TForm2 : public QWidget, private Ui::TForm2 {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Adds the text as a new last line.
  void LogLine(const QString& text);
  // The number of lines, the first (empty) line included.
  int LogLineCount() const;
  // Removes the line at `index`; an index outside the log removes nothing.
  void DeleteLogLine(int index);
  // Draws the memo now, so every line added so far is on the screen.
  void RepaintLog();
  // The text of the line at `index`, empty outside the log.
  QString LogLineText(int index) const;
};
