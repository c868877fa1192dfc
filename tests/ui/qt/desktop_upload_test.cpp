// Whole uploads driven through the windows of the real program, over a
// pseudo-terminal to the simulated receiver, in real time: the search, the
// handshake and the transfer with the log, the status line and the
// progress bar following; Terminate in the middle of a transfer; and the
// main window closed while an upload runs.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/prctl.h>

#include <csignal>
#include <memory>
#include <random>

#include "ui/qt/desktop_program.h"
#include "window_fixture.h"

namespace {

constexpr int kUploadTimeoutMs = 30000;

QByteArray RandomBytes(int size, unsigned seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  std::mt19937 generator(seed);
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// What the receiver must get for an image of even size: the file, and its
// checksum trailer unless its 16-bit words already XOR to zero.
QByteArray ExpectedOnTheReceiver(const QByteArray& image) {
  uint16_t words = 0;
  for (int i = 0; i + 1 < image.size(); i += 2) {
    words ^= static_cast<uint16_t>(static_cast<uint8_t>(image[i]) |
                                   (static_cast<uint8_t>(image[i + 1]) << 8));
  }
  QByteArray expected = image;
  if (words != 0) {
    expected.append(static_cast<char>(words & 0xFF));
    expected.append(static_cast<char>(words >> 8));
  }
  return expected;
}

}  // namespace

class DesktopUploadTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void UploadThenTerminateThenCloseWhileRunning();
  void PrimaryBasemapForTheOlderFamilyGoesByteAddressed();
  void AProgramEndedWithoutACloseEventSendsTheEndFrame();

 private:
  // The simulator on its pseudo-terminal, and the program with its port.
  bool Start(const QStringList& simulator_options);
  QString WriteImage(const QString& name, const QByteArray& bytes);
  QStringList Log();
  // Waits for the simulator's next summary line.
  QString NextSummary();

  QTemporaryDir dir_;
  QProcess simulator_;
  QString device_;
  std::unique_ptr<ScriptedMessageBoxes> boxes_;
  std::unique_ptr<ScriptedFileChooser> files_;
  std::unique_ptr<DesktopProgram> program_;
};

bool DesktopUploadTest::Start(const QStringList& simulator_options) {
  if (!dir_.isValid()) return false;
  simulator_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Not left running if this test dies.
  simulator_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  simulator_.start(QStringLiteral(GPSUPLOAD_SIM_PATH),
                   simulator_options + QStringList{"--out", dir_.filePath("received.img")});
  if (!simulator_.waitForStarted() ||
      !QTest::qWaitFor([&] { return simulator_.canReadLine(); }, 10000)) {
    return false;
  }
  device_ = QString::fromLocal8Bit(simulator_.readLine()).trimmed();
  if (!device_.startsWith(QStringLiteral("/dev/"))) return false;

  boxes_ = std::make_unique<ScriptedMessageBoxes>();
  files_ = std::make_unique<ScriptedFileChooser>();
  program_ = std::make_unique<DesktopProgram>(QStringList{device_}, *boxes_, *files_);
  // The port given is selected and no other port is searched.
  auto* ports = program_->Windows().Form1().findChild<QComboBox*>(QStringLiteral("ComboBox1"));
  auto* search_ports = program_->Windows().Form1().findChild<QCheckBox*>(QStringLiteral("CheckBox1"));
  program_->Windows().Form1().show();
  return ports->currentText() == device_ && !search_ports->isChecked();
}

void DesktopUploadTest::cleanup() {
  program_.reset();
  simulator_.kill();
  simulator_.waitForFinished();
}

QString DesktopUploadTest::WriteImage(const QString& name, const QByteArray& bytes) {
  QFile file(dir_.filePath(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return file.fileName();
}

QStringList DesktopUploadTest::Log() {
  TForm2& log = program_->Windows().Form2();
  QStringList lines;
  for (int i = 0; i < log.LogLineCount(); ++i) lines << log.LogLineText(i);
  return lines;
}

QString DesktopUploadTest::NextSummary() {
  if (!QTest::qWaitFor([&] { return simulator_.canReadLine(); }, 10000)) return {};
  return QString::fromLocal8Bit(simulator_.readLine()).trimmed();
}

void DesktopUploadTest::UploadThenTerminateThenCloseWhileRunning() {
  QVERIFY(Start({"--keep-running", "--pace"}));
  TForm1& form1 = program_->Windows().Form1();
  UploadState& state = program_->State();
  auto* rates = form1.findChild<QComboBox*>(QStringLiteral("ComboBox2"));
  auto* file_name = form1.findChild<QLineEdit*>(QStringLiteral("Edit1"));
  auto* send = form1.findChild<QPushButton*>(QStringLiteral("Button1"));
  auto* terminate = form1.findChild<QPushButton*>(QStringLiteral("Button2"));
  QList<int> progress;
  connect(form1.Progress(), &QProgressBar::valueChanged, this, [&](int value) { progress << value; });

  // 1. A whole upload, the rates searched, with the log window never shown.
  const QByteArray image = RandomBytes(10300, 1);
  const QByteArray expected = ExpectedOnTheReceiver(image);
  const QString transmitted = QStringLiteral("Transmitted:%1 bytes").arg(expected.size());
  file_name->setText(WriteImage("first.img", image));
  send->click();
  QVERIFY(!state.UploadIdle);
  QTRY_VERIFY2_WITH_TIMEOUT(state.UploadIdle && Log().last() == transmitted,
                            qPrintable(Log().join(u'\n')), kUploadTimeoutMs);
  QVERIFY(!program_->Windows().Form2().isVisible());
  const QStringList log = Log();
  const QStringList milestones = {
      "Port " + device_ + " opened", "Test 1200:  No responce",
      "OK, Communicated with GPS at 4800", "GPS -> Host: ", transmitted};
  qsizetype at = 0;
  for (const QString& milestone : milestones) {
    while (at < log.size() && !log[at].startsWith(milestone)) ++at;
    QVERIFY2(at < log.size(), qPrintable("missing, or out of order: " + milestone));
  }
  QCOMPARE(form1.StatusLine()->currentMessage(), transmitted);
  QCOMPARE(rates->currentText(), QStringLiteral("4800"));  // the search's last rate, shown
  QVERIFY(progress.contains(0));
  QVERIFY(std::any_of(progress.begin(), progress.end(), [](int p) { return p > 1 && p < 100; }));
  QCOMPARE(progress.last(), 1);
  const QString summary = NextSummary();
  QVERIFY2(summary.contains(QStringLiteral("received %1 bytes").arg(expected.size())) &&
               summary.contains(QStringLiteral("checksum OK")),
           qPrintable(summary));
  QFile received(dir_.filePath("received.img"));
  QVERIFY(received.open(QIODevice::ReadOnly));
  QVERIFY(received.readAll() == expected);

  // 2. Terminate in the middle of a second, longer transfer.
  progress.clear();
  file_name->setText(WriteImage("second.img", RandomBytes(64 * 1024, 2)));
  send->click();
  QTRY_VERIFY2_WITH_TIMEOUT(!progress.isEmpty() && progress.last() >= 5,
                            qPrintable(Log().join(u'\n')), kUploadTimeoutMs);
  QVERIFY(!state.UploadIdle);
  terminate->click();
  QVERIFY(state.UploadIdle);
  QCOMPARE(Log().last(), QStringLiteral("Transfer teminated by user"));
  QCOMPARE(form1.StatusLine()->currentMessage(), QStringLiteral("Transfer teminated by user"));
  QCOMPARE(form1.Progress()->value(), 1);
  QVERIFY(!state.ImageStream.IsOpen());
  const int lines = static_cast<int>(Log().size());
  QTest::qWait(300);  // the stopped worker adds nothing
  QCOMPARE(Log().size(), lines);
  QCOMPARE(Log().last(), QStringLiteral("Transfer teminated by user"));
  // The receiver got the end-of-transfer frame after part of the image.
  const QString aborted = NextSummary();
  QVERIFY2(!aborted.isEmpty() && !aborted.contains(QStringLiteral("checksum OK")),
           qPrintable(aborted));
  QCOMPARE(simulator_.state(), QProcess::Running);

  // 3. The main window closed during a search: the program's end stops the
  // upload as Terminate does.
  QSignalSpy closed(&form1, &TForm1::Closed);
  send->click();
  QTRY_VERIFY2_WITH_TIMEOUT(Log().last() == "Port " + device_ + " opened",
                            qPrintable(Log().join(u'\n')), kUploadTimeoutMs);
  QVERIFY(form1.close());
  QCOMPARE(closed.count(), 1);
  QVERIFY(state.UploadIdle);
  QCOMPARE(Log().last(), QStringLiteral("Transfer teminated by user"));
  QVERIFY(boxes_->shown.empty());
}

void DesktopUploadTest::PrimaryBasemapForTheOlderFamilyGoesByteAddressed() {
  // A receiver of the older family takes the primary basemap only with the
  // size frame, the erase wait and byte addresses; anything else fails its
  // checks.
  QVERIFY(Start({"--legacy", "--erase-ms", "400"}));
  TForm1& form1 = program_->Windows().Form1();
  TForm3& form3 = program_->Windows().Form3();
  form1.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->click();
  form1.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setCurrentIndex(1);  // 4800
  form1.findChild<QCheckBox*>(QStringLiteral("CheckBox4"))->click();
  const QByteArray image = RandomBytes(3000, 3);
  const QByteArray expected = ExpectedOnTheReceiver(image);
  const QString transmitted = QStringLiteral("Transmitted:%1 bytes").arg(expected.size());
  form1.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(WriteImage("basemap.img", image));

  form1.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  QVERIFY(form3.isVisible());
  QVERIFY(program_->State().UploadIdle);
  form3.findChild<QRadioButton*>(QStringLiteral("RadioButton1"))->click();
  form3.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  QVERIFY(!form3.isVisible());
  QTRY_VERIFY2_WITH_TIMEOUT(program_->State().UploadIdle && Log().last() == transmitted,
                            qPrintable(Log().join(u'\n')), kUploadTimeoutMs);
  QVERIFY(Log().contains(QStringLiteral("Erasing 1")));
  const QString summary = NextSummary();
  QVERIFY2(summary.contains(QStringLiteral("checksum OK")), qPrintable(summary));
  QFile received(dir_.filePath("received.img"));
  QVERIFY(received.open(QIODevice::ReadOnly));
  QVERIFY(received.readAll() == expected);
}

void DesktopUploadTest::AProgramEndedWithoutACloseEventSendsTheEndFrame() {
  QVERIFY(Start({"--keep-running", "--pace"}));
  TForm1& form1 = program_->Windows().Form1();
  QList<int> progress;
  connect(form1.Progress(), &QProgressBar::valueChanged, this, [&](int value) { progress << value; });
  form1.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(WriteImage("long.img", RandomBytes(64 * 1024, 3)));
  form1.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  QTRY_VERIFY2_WITH_TIMEOUT(!progress.isEmpty() && progress.last() >= 5, qPrintable(Log().join(u'\n')),
                            kUploadTimeoutMs);
  // Ended from elsewhere: the application leaves its loop and the program
  // goes, with no close event on the window (quit() would close the
  // windows first; exit() does not).
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  program_.reset();
  const QString summary = NextSummary();
  QVERIFY2(!summary.isEmpty() && !summary.contains(QStringLiteral("no end frame")), qPrintable(summary));
}

QTEST_MAIN(DesktopUploadTest)
#include "desktop_upload_test.moc"
