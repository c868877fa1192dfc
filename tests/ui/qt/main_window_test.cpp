// The three windows driven as a user drives them, with the message boxes
// and the file dialog answered from a script and the worker's start and
// stop paths recorded: what only this toolkit's windows do (the dialog's
// keys and close button, the tab order, the log's undo, Escape, the hint's
// place, the close). The rules behind the controls are tested once in
// tests/ui/common, and which control calls which of them in
// window_tables_test.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "window_fixture.h"

namespace {

// A small image that can be sent: Send checks the file before it starts.
QString MakeImage() {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("detail.img"));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(2500, 'm'));
  return path;
}
const QString kImage = MakeImage();

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { w = std::make_unique<WindowFixture>(QStringList{QStringLiteral("/dev/ttyUSB0")}); }
  void cleanup() {
    QVERIFY2(!w->boxes.unscripted, "a message box came that the test did not expect");
    w.reset();
  }

  void StartsAsTheFormsDefine();
  void TabOrderFollowsTheRows();
  void PrimaryBasemapIsConfirmedBeforeTheUpload();
  void PrimaryDialogClosedByItsCloseButtonAsksAgain();
  void PrimaryDialogIgnoresEnterAndEscape();
  void ThePortListHoldsNoMoreThanTheSearchCounts();
  void TheHintAndTheStatusLineDoNotOverlap();
  void UndoInTheLogKeepsTheProgramsLines();
  void APortThatDoesNotOpenGetsItsHintInTheLogAndBesideTheStatus();
  void EscapeInAnyWindowCountsOnceForTheTransfer();
  void ClosingTheMainWindowStopsTheUpload();

 private:
  void ClickSend() { w->In1<QPushButton>("Button1")->click(); }
  QToolButton* LogToggle() { return w->In1<QToolButton>("SpeedButton2"); }

  std::unique_ptr<WindowFixture> w;
};

// The captions and start values both windows show are the shared table's
// (window_tables_test); here what only this window and its bridge to the
// worker hold.
void MainWindowTest::StartsAsTheFormsDefine() {
  // Started without --port (a port given is selected: the port list's test).
  w = std::make_unique<WindowFixture>();
  // A main window of its own in the task bar, not a tool window.
  QCOMPARE(w->Form1().windowFlags() & Qt::WindowType_Mask, Qt::Window);

  // What the worker reads: the port the field shows (an upload with the
  // port search turned off goes there), the first rate, both searches,
  // "detail".
  QCOMPARE(w->settings.Item(ChoiceList::Ports, w->settings.ChosenIndex(ChoiceList::Ports)), std::string("COM1"));
  QCOMPARE(w->settings.ItemCount(ChoiceList::Ports), 5);
  QCOMPARE(w->settings.ChosenIndex(ChoiceList::Rates), 0);
  QVERIFY(w->settings.IsOn(Option::SearchEveryPort));
  QVERIFY(w->settings.IsOn(Option::SearchEveryRate));
  QVERIFY(w->settings.IsOn(Option::DetailedMap));
  QVERIFY(!w->settings.IsOn(Option::PrimaryBasemap));
  QVERIFY(!w->settings.IsOn(Option::SecondaryBasemap));
  QVERIFY(!w->settings.IsOn(Option::LegacyReceiver));
  QCOMPARE(w->settings.ImageFile(), std::string());

  QCOMPARE(w->Form1().Progress()->minimum(), 0);
  QCOMPARE(w->Form1().Progress()->maximum(), 100);
  QCOMPARE(w->Log(), QStringList{QString()});

  // Set by the creation of the main window (the fixture starts it false).
  QVERIFY(w->state.UploadIdle.load());
}

void MainWindowTest::TabOrderFollowsTheRows() {
  const QStringList expected = {"ComboBox1", "ComboBox2",    "CheckBox1", "CheckBox2",
                                "SpeedButton3", "SpeedButton4", "Edit1",  "SpeedButton1",
                                "CheckBox3", "CheckBox4",    "CheckBox5", "Button1",
                                "Button2",   "SpeedButton2"};
  QStringList order;
  QWidget* start = w->In1<QWidget>("ComboBox1");
  QWidget* widget = start;
  do {
    if (expected.contains(widget->objectName()) && (widget->focusPolicy() & Qt::TabFocus) &&
        !order.contains(widget->objectName())) {
      order << widget->objectName();
    }
    widget = widget->nextInFocusChain();
  } while (widget != start);
  QCOMPARE(order, expected);
}

void MainWindowTest::PrimaryBasemapIsConfirmedBeforeTheUpload() {
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->In1<QCheckBox>("CheckBox4")->click();
  bool family_at_start = false;
  w->uploads.on_start = [&] {
    family_at_start = w->settings.IsOn(Option::LegacyReceiver);
  };

  ClickSend();
  QVERIFY(w->Form3().isVisible());
  QVERIFY(w->In3<QRadioButton>("RadioButton2")->isChecked());
  QVERIFY(w->uploads.calls.isEmpty());
  QCOMPARE(w->Form3().PrimaryConfirm(), uint8_t{0});

  w->In3<QRadioButton>("RadioButton1")->click();
  QVERIFY(!w->In3<QRadioButton>("RadioButton2")->isChecked());
  w->In3<QPushButton>("Button1")->click();  // OK
  QVERIFY(!w->Form3().isVisible());
  QCOMPARE(w->uploads.calls, (QStringList{"stop", "start"}));
  QVERIFY(family_at_start);
  QCOMPARE(w->Form3().PrimaryConfirm(), uint8_t{0});

  // The family choice holds for the next upload, and the next Send asks again.
  ClickSend();
  QVERIFY(w->Form3().isVisible());
  QVERIFY(w->In3<QRadioButton>("RadioButton1")->isChecked());
  w->In3<QRadioButton>("RadioButton2")->click();
  w->In3<QPushButton>("Button1")->click();
  QCOMPARE(w->uploads.calls, (QStringList{"stop", "start", "stop", "start"}));
  QVERIFY(!family_at_start);
  QVERIFY(w->boxes.shown.empty());
}

void MainWindowTest::PrimaryDialogClosedByItsCloseButtonAsksAgain() {
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->In1<QCheckBox>("CheckBox4")->click();
  ClickSend();
  QVERIFY(w->Form3().close());
  QVERIFY(!w->Form3().isVisible());
  QCOMPARE(w->Form3().PrimaryConfirm(), uint8_t{0});
  ClickSend();
  QVERIFY(w->Form3().isVisible());
  QVERIFY(w->uploads.calls.isEmpty());
}

void MainWindowTest::PrimaryDialogIgnoresEnterAndEscape() {
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->In1<QCheckBox>("CheckBox4")->click();
  ClickSend();
  for (const char* button : {"Button1", "Button2"}) {
    w->In3<QPushButton>(button)->setFocus();
    QTest::keyClick(w->In3<QPushButton>(button), Qt::Key_Return);
    QTest::keyClick(w->In3<QPushButton>(button), Qt::Key_Enter);
    QTest::keyClick(w->In3<QPushButton>(button), Qt::Key_Escape);
  }
  QTest::keyClick(&w->Form3(), Qt::Key_Escape);
  QVERIFY(w->Form3().isVisible());
  QCOMPARE(w->Form3().PrimaryConfirm(), uint8_t{0});
  QVERIFY(w->uploads.calls.isEmpty());
}

void MainWindowTest::ThePortListHoldsNoMoreThanTheSearchCounts() {
  QStringList given;
  for (int i = 0; i < 300; ++i) given << QStringLiteral("/dev/given%1").arg(i);
  w = std::make_unique<WindowFixture>(given);
  auto* ports = w->In1<QComboBox>("ComboBox1");
  QCOMPARE(ports->count(), 255);
  QCOMPARE(ports->itemText(0), QStringLiteral("COM1"));
  QCOMPARE(ports->itemText(254), QStringLiteral("/dev/given249"));
}

void MainWindowTest::TheHintAndTheStatusLineDoNotOverlap() {
  w->Form1().show();
  QVERIFY(QTest::qWaitForWindowExposed(&w->Form1()));
  w->In1<QCheckBox>("CheckBox1")->setChecked(false);
  w->feedback.ShowStatus("Cannot open port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0");
  w->feedback.Notify(PortOpenFailed{"/dev/ttyUSB0", OpenFailure::Busy, "Device or resource busy"});
  QCoreApplication::processEvents();
  auto* hint = w->Form1().findChild<QLabel*>(QStringLiteral("OpenFailureHint"));
  QVERIFY(hint != nullptr);
  QTRY_VERIFY(hint->isVisible());
  QStatusBar* status = w->Form1().StatusLine();
  const QRect hint_place(hint->mapTo(&w->Form1(), QPoint(0, 0)), hint->size());
  const QRect status_place(status->mapTo(&w->Form1(), QPoint(0, 0)), status->size());
  QVERIFY2(!hint_place.intersects(status_place), "the hint lies over the status line");
  // Whole: as tall as its words need at its width, inside the window.
  QVERIFY(hint->height() >= hint->heightForWidth(hint->width()));
  QVERIFY(w->Form1().rect().contains(hint_place));
  QVERIFY(w->Form1().rect().contains(status_place));
}

void MainWindowTest::UndoInTheLogKeepsTheProgramsLines() {
  // The transfer adds and removes lines all the time; an undo history would
  // let Ctrl+Z take them back and would grow for the whole session.
  w->feedback.LogLine("Erasing 1");
  w->feedback.ReplaceLogLine("Transmitted:2502 bytes");
  LogToggle()->click();
  auto* memo = w->Form2().findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
  QVERIFY(memo != nullptr);
  memo->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(w->Log(), (QStringList{QString(), "Transmitted:2502 bytes"}));

  // The user may still write in it.
  memo->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo, " ok");
  QCOMPARE(w->Log(), (QStringList{QString(), "Transmitted:2502 bytes ok"}));
}

void MainWindowTest::EscapeInAnyWindowCountsOnceForTheTransfer() {
  QVERIFY(!w->settings.EscapePressed());
  const std::pair<const char*, QWidget*> windows[] = {
      {"main window", w->In1<QLineEdit>("Edit1")},
      {"log window", w->Form2().findChild<QWidget*>(QStringLiteral("Memo1"))},
      {"dialog", w->In3<QRadioButton>("RadioButton1")},
  };
  for (const auto& [where, widget] : windows) {
    QTest::keyClick(widget, Qt::Key_Escape);
    QVERIFY2(w->settings.EscapePressed(), where);
    QVERIFY2(!w->settings.EscapePressed(), where);  // counted once
  }
  QTest::keyClick(w->In1<QLineEdit>("Edit1"), Qt::Key_A);
  QVERIFY(!w->settings.EscapePressed());
}

void MainWindowTest::ClosingTheMainWindowStopsTheUpload() {
  QSignalSpy closed(&w->Form1(), &TForm1::Closed);
  w->Form1().show();
  QVERIFY(w->Form1().close());
  QCOMPARE(w->uploads.calls, QStringList{"stop"});
  QCOMPARE(closed.count(), 1);
}

void MainWindowTest::APortThatDoesNotOpenGetsItsHintInTheLogAndBesideTheStatus() {
  struct Case {
    bool port_search;
    PortOpenFailed failure;
    QString hint;  // empty: none
  };
  const Case cases[] = {
      {false, {"/dev/ttyUSB0", OpenFailure::PermissionDenied, "Permission denied"},
       "Permission denied: your user needs the 'dialout' group (sudo usermod -aG dialout $USER, then "
       "log in again)"},
      {true, {"COM3", OpenFailure::Busy, "Device or resource busy"},
       "Device or resource busy: another program holds the port (ModemManager and brltty often grab "
       "USB serial adapters)"},
      // A port the search only tried in its turn is not worth a word when absent.
      {true, {"COM4", OpenFailure::NotFound, "No such file or directory"}, QString()},
      {false, {"COM4", OpenFailure::NotFound, "No such file or directory"}, "no such device"},
      // The window's repair path is its "!" box, not the command line's option.
      {false, {"rfc2217://pi:3333", OpenFailure::NoLineControl, "the server did not take line control"},
       "the server did not take line control: the server offers no line control on this port (ser2net: "
       "accepter telnet(rfc2217),tcp,PORT); or name it socket:// and use the repair box (\"!\")"},
  };
  for (const Case& c : cases) {
    init();
    w->In1<QCheckBox>("CheckBox1")->setChecked(c.port_search);
    Report(w->feedback, "Cannot open port " + c.failure.port);
    w->feedback.Notify(c.failure);
    w->feedback.LogLine("Cannot establish connection with GPS");
    QCoreApplication::processEvents();
    QStringList expected{QString(), QString::fromStdString("Cannot open port " + c.failure.port)};
    if (!c.hint.isEmpty()) expected << "  hint: " + c.hint;
    expected << "Cannot establish connection with GPS";
    QCOMPARE(w->Log(), expected);
    QCOMPARE(w->Form1().OpenFailureHintShown(), c.hint);
    cleanup();
  }
  // The next Send takes the hint away.
  init();
  w->In1<QCheckBox>("CheckBox1")->setChecked(false);
  w->feedback.Notify(PortOpenFailed{"COM4", OpenFailure::NotFound, "No such file or directory"});
  QCoreApplication::processEvents();
  QCOMPARE(w->Form1().OpenFailureHintShown(), QStringLiteral("no such device"));
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->Form1().SendButton()->click();
  QCOMPARE(w->Form1().OpenFailureHintShown(), QString());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
