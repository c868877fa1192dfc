#include "ui/qt/file_chooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kLastFolder = QStringLiteral("files/lastImageFolder");

QSettings UserSettings() { return QSettings(QStringLiteral("gpsupload"), QStringLiteral("gpsupload")); }

}  // namespace

QtFileChooser::QtFileChooser(Dialog dialog) : dialog_(std::move(dialog)) {
  if (!dialog_) {
    dialog_ = [](QWidget* parent, const QString& folder) {
      return QFileDialog::getOpenFileName(parent, QString(), folder);
    };
  }
}

QString QtFileChooser::ChooseOpenFile(QWidget* parent) {
  QString folder = UserSettings().value(kLastFolder).toString();
  // A folder since removed or unmounted: the dialog's own start.
  if (!folder.isEmpty() && !QFileInfo(folder).isDir()) folder.clear();
  const QString name = dialog_(parent, folder);
  if (!name.isEmpty()) UserSettings().setValue(kLastFolder, QFileInfo(name).absolutePath());
  return name;
}
