/*
 * Asks for a file through Qt's static dialog, which blocks until answered.
 */
#include "ui/file_chooser.h"

#include <QFileDialog>

QString QtFileChooser::ChooseOpenFile(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent);
}
