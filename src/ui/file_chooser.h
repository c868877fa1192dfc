#pragma once

#include <QString>

class QWidget;

// The file-open dialog of the main window.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The full name of the file the user picked; empty when the user cancelled.
  virtual QString ChooseOpenFile(QWidget* parent) = 0;
};

// The platform's file-open dialog with its defaults and no file-type filter.
class QtFileChooser : public FileChooser {
 public:
  QString ChooseOpenFile(QWidget* parent) override;
};
