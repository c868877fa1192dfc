// What people expect of a desktop program beyond the forms themselves: a
// file dropped on the window fills in the image; an upload that ends while
// the window is in the background asks for attention; --help and
// --version answer without a display.

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <thread>

#include "window_fixture.h"

class DesktopConventionsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { w = std::make_unique<WindowFixture>(); }
  void cleanup() {
    QVERIFY2(!w->boxes.unscripted, "a message box came that the test did not expect");
    w.reset();
  }

  void DroppedFileFillsInTheImage_data();
  void DroppedFileFillsInTheImage();
  void UploadEndedInTheBackgroundAsksForAttention();
  void HelpAndVersionNeedNoDisplay_data();
  void HelpAndVersionNeedNoDisplay();
  void WithoutADisplayTheProgramSaysSoAndFails_data();
  void WithoutADisplayTheProgramSaysSoAndFails();
  void TheTerminalAsAPortIsRefusedAsOnTheCommandLine();

 private:
  std::unique_ptr<WindowFixture> w;
};

namespace {

constexpr char kBefore[] = "/maps/before.img";

// A drag over `target` and the drop: whether the drag was taken, as the
// platform's drag and drop would deliver it to the widget under the cursor.
bool DragAndDrop(QWidget* target, QMimeData* data) {
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace

void DesktopConventionsTest::DroppedFileFillsInTheImage_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<QStringList>("urls");  // {} for plain text "hello"
  QTest::addColumn<bool>("taken");
  QTest::addColumn<QString>("field");  // "<file>" is the file's full name

  // On the window, and on fields that would otherwise paste its address.
  QTest::newRow("one file on the window") << "window" << QStringList{"<file>"} << true << "<file>";
  QTest::newRow("one file on the name field") << "Edit1" << QStringList{"<file>"} << true << "<file>";
  QTest::newRow("one file on the port field") << "ComboBox1" << QStringList{"<file>"} << true << "<file>";
  // What is not one image file leaves the name as it was.
  QTest::newRow("a folder") << "window" << QStringList{"<folder>"} << false << kBefore;
  QTest::newRow("two files") << "window" << QStringList{"<file>", "<file>"} << false << kBefore;
  QTest::newRow("a remote address") << "window" << QStringList{"https://example.org/map.img"} << false
                                    << kBefore;
  // Text dragged into the field is still the field's own business.
  QTest::newRow("plain text on the name field") << "Edit1" << QStringList{} << true
                                                << QString::fromLatin1(kBefore) + "hello";
}

void DesktopConventionsTest::DroppedFileFillsInTheImage() {
  QFETCH(QString, where);
  QFETCH(QStringList, urls);
  QFETCH(bool, taken);
  QFETCH(QString, field);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("map with spaces.img"));
  QFile image(file);
  QVERIFY(image.open(QIODevice::WriteOnly));
  image.close();

  auto* name = w->In1<QLineEdit>("Edit1");
  name->setText(QString::fromLatin1(kBefore));
  name->setCursorPosition(name->text().size());
  QWidget* target = &w->Form1();
  if (where == "Edit1") target = name;
  if (where == "ComboBox1") target = w->In1<QComboBox>("ComboBox1")->lineEdit();
  w->Form1().show();

  auto data = std::make_unique<QMimeData>();
  if (urls.isEmpty()) {
    data->setText(QStringLiteral("hello"));
  } else {
    QList<QUrl> list;
    for (const QString& url : urls) {
      if (url == "<file>") list << QUrl::fromLocalFile(file);
      else if (url == "<folder>") list << QUrl::fromLocalFile(dir.path());
      else list << QUrl(url);
    }
    data->setUrls(list);
    // File managers offer the addresses as text too, which a text field
    // would paste.
    QStringList text;
    for (const QUrl& url : list) text << url.toString();
    data->setText(text.join(u'\n'));
  }
  QCOMPARE(DragAndDrop(target, data.get()), taken);
  QCOMPARE(name->text(), field == "<file>" ? file : field);
  // The port field never takes the file's address as text.
  QCOMPARE(w->In1<QComboBox>("ComboBox1")->currentText(), QStringLiteral("COM1"));
  QVERIFY(w->uploads.calls.isEmpty());
}

void DesktopConventionsTest::UploadEndedInTheBackgroundAsksForAttention() {
  QList<QWidget*> asked;
  w->Form1().SetAttention([&](QWidget* window) { asked << window; });
  // The worker tells its end from its own thread.
  auto from_worker = [&](const UploadEvent& event) {
    std::thread worker([&] { w->feedback.Notify(event); });
    worker.join();
    QCoreApplication::processEvents();
  };

  // In front: the user is watching.
  w->Form1().show();
  w->Form1().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w->Form1()));
  from_worker(UploadEnded{UploadOutcome::Transmitted});
  QVERIFY(asked.isEmpty());

  // Behind another window: only the end of the run asks, once for each end.
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  QVERIFY(!w->Form1().isActiveWindow());
  from_worker(BlockAcknowledged{3, 4096});
  from_worker(ReceiverFound{"COM1", 4800, "$PMGNVER,SIM,1.00*00"});
  QVERIFY(asked.isEmpty());
  from_worker(UploadEnded{UploadOutcome::ErrorReply});
  QCOMPARE(asked, QList<QWidget*>{&w->Form1()});
  from_worker(UploadEnded{UploadOutcome::Transmitted});
  QCOMPARE(asked.size(), 2);
}

namespace {

// Runs the program as over ssh or in a script: no display of any kind.
bool RunWithoutDisplay(QProcess& program, const QStringList& arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QString::fromLatin1(name));
  }
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(GPSUPLOAD_PATH), arguments);
  return program.waitForFinished(30000);
}

}  // namespace

void DesktopConventionsTest::HelpAndVersionNeedNoDisplay_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("status");
  QTest::addColumn<QStringList>("printed");

  QTest::newRow("--help") << QStringList{"--help"} << 0
                          << QStringList{"Usage: ", "[options] [FILE]", "--port <PATH>", "--demo",
                                         "The map image file to fill in"};
  QTest::newRow("-h after other options") << QStringList{"--port", "/dev/ttyUSB0", "-h"} << 0
                                          << QStringList{"Usage: "};
  QTest::newRow("--version") << QStringList{"--version"} << 0
                             << QStringList{QStringLiteral("gpsupload " GPSUPLOAD_VERSION)};
}

void DesktopConventionsTest::HelpAndVersionNeedNoDisplay() {
  QFETCH(QStringList, arguments);
  QFETCH(int, status);
  QFETCH(QStringList, printed);

  QProcess program;
  QVERIFY(RunWithoutDisplay(program, arguments));
  const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
  const QString err = QString::fromLocal8Bit(program.readAllStandardError());
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QVERIFY2(program.exitCode() == status, qPrintable(err));
  for (const QString& text : printed) QVERIFY2(out.contains(text), qPrintable(out + err));
}

void DesktopConventionsTest::WithoutADisplayTheProgramSaysSoAndFails_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::newRow("plain start") << QStringList{};
  QTest::newRow("an unknown option") << QStringList{"--no-such-option"};
  QTest::newRow("a file") << QStringList{"map.img"};
}

void DesktopConventionsTest::WithoutADisplayTheProgramSaysSoAndFails() {
  QFETCH(QStringList, arguments);
  QProcess program;
  QVERIFY(RunWithoutDisplay(program, arguments));
  const QString err = QString::fromLocal8Bit(program.readAllStandardError());
  // Not Qt's abort (a crash), but a plain exit with its reason.
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QVERIFY2(program.exitCode() == 1, qPrintable(err));
  QVERIFY2(err.contains(QStringLiteral("gpsupload: no display found")), qPrintable(err));
}

// `gpsupload --port /dev/tty` would open the user's terminal, lock it and
// leave it raw: refused before any window, in the command line's words.
void DesktopConventionsTest::TheTerminalAsAPortIsRefusedAsOnTheCommandLine() {
  QProcess program;
  QVERIFY(RunWithoutDisplay(program, {"--port", "/dev/tty"}));
  const QString err = QString::fromLocal8Bit(program.readAllStandardError());
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QVERIFY2(program.exitCode() == 2, qPrintable(err));
  QCOMPARE(err, QStringLiteral("gpsupload: --port /dev/tty is the terminal this program runs on, not a "
                               "receiver's port\n"));
}

QTEST_MAIN(DesktopConventionsTest)
#include "desktop_conventions_test.moc"
