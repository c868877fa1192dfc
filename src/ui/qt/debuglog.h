#pragma once

#include <QString>
#include <QWidget>

#include "ui_debuglog.h"
#include "upload/debug_log.h"

// The debug log window: every message of every upload, one per line, in
// the memo Memo1, kept short during a transfer as DebugLog says. The log
// fills whether or not the window is shown. It runs on the user-interface
// thread only; the worker reaches it through WindowFeedback.
class TForm2 : public QWidget, private Ui::TForm2, private DebugLog::View {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  // The upload's reports, in their order.
  void LogLine(const std::string& text);
  void ReplaceLogLine(const std::string& text);
  void Take(const UploadEvent& event);

  // The number of lines, the first (empty) line included.
  int LogLineCount() const;
  // The text of the line at `index`, empty outside the log.
  QString LogLineText(int index) const;

 private:
  void LineAdded(const std::string& line) override;
  void LastLineReplaced(const std::string& line) override;
  void LinesRemoved(size_t first, size_t count) override;
  void RemoveLine(int index);

  DebugLog log_;
};
