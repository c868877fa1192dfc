// The file dialog opens where the last image was chosen, also in the next
// run of the program.

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ui/qt/file_chooser.h"

class FileChooserTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    // The user's settings go to a folder of this test, not the real home.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.filePath("config"));
    QVERIFY(QDir().mkpath(home_.filePath("maps/europe")));
    QVERIFY(QDir().mkpath(home_.filePath("maps/gone")));
  }

  void OpensInTheFolderOfTheLastImageChosenFromOneRunToTheNext();

 private:
  // One run of the program: a chooser whose dialog answers `pick` and
  // tells in which folder it was opened.
  QString Run(const QString& pick) {
    QString opened_in = QStringLiteral("<not opened>");
    QtFileChooser chooser([&](QWidget*, const QString& folder) {
      opened_in = folder;
      return pick;
    });
    if (chooser.ChooseOpenFile(nullptr) != pick) return QStringLiteral("<not the file picked>");
    return opened_in;
  }

  QTemporaryDir home_;
};

void FileChooserTest::OpensInTheFolderOfTheLastImageChosenFromOneRunToTheNext() {
  const QString europe = home_.filePath("maps/europe");
  const QString gone = home_.filePath("maps/gone");
  QCOMPARE(Run(europe + "/alps.img"), QString());  // nothing chosen yet: the dialog's own start
  QCOMPARE(Run(QString()), europe);                // a cancel leaves the folder as it was
  QCOMPARE(Run(gone + "/coast.img"), europe);
  QCOMPARE(Run(QString()), gone);

  // Kept in the user's settings file, where the next run reads it.
  const QString file = home_.filePath("config/gpsupload/gpsupload.conf");
  QVERIFY2(QFile::exists(file), qPrintable(file));
  QCOMPARE(QSettings(file, QSettings::IniFormat).value("files/lastImageFolder").toString(), gone);

  // A folder removed since: the dialog's own start again.
  QVERIFY(QDir(gone).removeRecursively());
  QCOMPARE(Run(QString()), QString());
}

QTEST_MAIN(FileChooserTest)
#include "file_chooser_test.moc"
