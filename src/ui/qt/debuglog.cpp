#include "ui/qt/debuglog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/qt/window_feedback.h"

namespace {

// A message is one line of the log whatever bytes it carries: a CR or LF in
// a receiver's reply would otherwise split it and upset the line count the
// transfer works with. Control bytes show as their visible symbols.
QString OneLine(const QString& text) {
  QString line = text;
  for (QChar& c : line) {
    const char16_t code = c.unicode();
    if (code < 0x20) c = QChar(static_cast<char16_t>(0x2400 + code));
    if (code == 0x7F) c = QChar(static_cast<char16_t>(0x2421));
  }
  return line;
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  // A small window beside the main one, resizable, with only a close button.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // setWindowFlags() resets the place; keep the one of the form.
  move(489, 151);
  log_.SetView(this);
}

void TForm2::LogLine(const std::string& text) { log_.Add(text); }
void TForm2::ReplaceLogLine(const std::string& text) { log_.ReplaceLast(text); }
void TForm2::Take(const UploadEvent& event) { log_.Take(event); }

void TForm2::LastLineReplaced(const std::string& line) {
  RemoveLine(LogLineCount() - 1);
  LineAdded(line);
}

void TForm2::LinesRemoved(size_t first, size_t count) {
  for (size_t i = 0; i < count; ++i) RemoveLine(static_cast<int>(first));
}

void TForm2::LineAdded(const std::string& line) {
  const QString text = DisplayText(line);
  QScrollBar* bar = Memo1->verticalScrollBar();
  const bool following = bar->value() == bar->maximum();
  QTextCursor cursor(Memo1->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  cursor.insertText(OneLine(text));
  // Keep the newest line in sight unless the user has scrolled back to read.
  if (following) bar->setValue(bar->maximum());
}

int TForm2::LogLineCount() const { return Memo1->document()->blockCount(); }

void TForm2::RemoveLine(int index) {
  QTextDocument* document = Memo1->document();
  if (index < 0 || index >= document->blockCount()) return;
  const QTextBlock block = document->findBlockByNumber(index);
  QTextCursor cursor(document);
  if (index + 1 < document->blockCount()) {
    // The line and the break after it.
    cursor.setPosition(block.position());
    cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
  } else if (index > 0) {
    // The last line and the break before it.
    cursor.setPosition(block.previous().position() + block.previous().length() - 1);
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  } else {
    // The only line: the document keeps one empty line.
    cursor.setPosition(block.position());
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  }
  cursor.removeSelectedText();
}

QString TForm2::LogLineText(int index) const {
  const QTextDocument* document = Memo1->document();
  if (index < 0 || index >= document->blockCount()) return {};
  return document->findBlockByNumber(index).text();
}
