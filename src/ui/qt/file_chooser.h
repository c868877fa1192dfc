#pragma once

#include <QString>

#include <functional>

class QWidget;

// The file-open dialog of the main window.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The full name of the file the user picked; empty when the user cancelled.
  virtual QString ChooseOpenFile(QWidget* parent) = 0;
};

// The platform's file-open dialog with no file-type filter, opened in the
// folder of the last image chosen. That folder is kept in the user's
// settings, so it holds from one run of the program to the next.
class QtFileChooser : public FileChooser {
 public:
  // Shows a dialog opened in `folder` (empty: the dialog's own default) and
  // returns the file picked. The platform's dialog unless a test gives one.
  using Dialog = std::function<QString(QWidget* parent, const QString& folder)>;
  explicit QtFileChooser(Dialog dialog = {});

  QString ChooseOpenFile(QWidget* parent) override;

 private:
  Dialog dialog_;
};
