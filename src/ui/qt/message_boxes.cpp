/*
 * Shows a modal box and turns the button that closed it into a BoxAnswer.
 */
#include "ui/qt/message_boxes.h"

#include <QMessageBox>

BoxAnswer QtMessageBoxes::Show(const QString& title, const QString& text, BoxButtons buttons) {
  // "A\r\nB\r\n" becomes "A\nB\n" and then "A\nB"; one break is cut, so a text ending in two keeps
  // a blank last line.
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // The label would keep a trailing line break as an empty last line.
  if (shown.endsWith(u'\n')) shown.chop(1);
  QMessageBox box(QMessageBox::NoIcon, title, shown,
                  buttons == BoxButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                                  : QMessageBox::Ok);
  // Otherwise Qt guesses the format and may take text with tags for rich text.
  box.setTextFormat(Qt::PlainText);
  box.setEscapeButton(buttons == BoxButtons::OkCancel ? QMessageBox::Cancel : QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
}
