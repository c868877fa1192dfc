// The three windows driven as a user drives them, with the message boxes
// and the file dialog answered from a script and the worker's start and
// stop paths recorded.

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

const QString kMissingFile = QStringLiteral("Warning: File is not selected");
const QString kSecondaryWarning =
    QStringLiteral("Warning: secondary BASEMAP will be loaded, continue?");
// A small image that can be sent: Send checks the file before it starts.
QString MakeImage() {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("detail.img"));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(2500, 'm'));
  return path;
}
const QString kImage = MakeImage();

QStringList BoxLines(const QString& text) {
  // Lines end in CR LF, the last one too.
  if (!text.endsWith(QStringLiteral("\r\n"))) return {QStringLiteral("<no CR LF at the end>")};
  return text.chopped(2).split(QStringLiteral("\r\n"));
}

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
  void MapKindExclusion_data();
  void MapKindExclusion();
  void SendChecks_data();
  void SendChecks();
  void SendWithEmptyNameKeepsRepairModeAndPrimaryAnswer();
  void SendRefusesAnImageOfFourGibibytesBeforeAnythingStarts();
  void SendRefusesARawSocketPortExceptForTheRepairPath();
  void PrimaryBasemapIsConfirmedBeforeTheUpload();
  void PrimaryBasemapDeclinedStartsNothingAndAsksAgain();
  void PrimaryOkWithEmptyNameKeepsTheAnswerAndTheDialog();
  void PrimaryOkAfterTheKindChangedGoesOnAndKeepsTheAnswer();
  void PrimaryDialogClosedByItsCloseButtonAsksAgain();
  void PrimaryDialogIgnoresEnterAndEscape();
  void RepairOkWithEmptyNameLeavesRepairModeForTheNextSend();
  void RepairCancelClearsRepairMode();
  void RepairOkWhileAnUploadRunsStopsItBeforeTheRepairPathIsSet();
  void RepairCancelWhileAnUploadRunsLeavesItsPathAlone();
  void SendRefusesAnEmptyImage();
  void ThePortListHoldsNoMoreThanTheSearchCounts();
  void TheHintAndTheStatusLineDoNotOverlap();
  void RepairBoxText();
  void InformationBoxText();
  void LogToggleFromTheStart();
  void LogToggleAfterTheLogWindowWasClosed();
  void UndoInTheLogKeepsTheProgramsLines();
  void APortThatDoesNotOpenGetsItsHintInTheLogAndBesideTheStatus();
  void ChoosingAFileBringsBackAClosedLogWindow();
  void ChoosingAFileLeavesAHiddenOrShownLogAsItWas();
  void CancelledFileDialogEmptiesTheName();
  void EscapeInAnyWindowCountsOnceForTheTransfer();
  void ClosingTheMainWindowStopsTheUpload();

 private:
  void SetKinds(bool detail, bool primary, bool secondary) {
    w->In1<QCheckBox>("CheckBox3")->setChecked(detail);
    w->In1<QCheckBox>("CheckBox4")->setChecked(primary);
    w->In1<QCheckBox>("CheckBox5")->setChecked(secondary);
  }
  void ClickSend() { w->In1<QPushButton>("Button1")->click(); }
  QToolButton* LogToggle() { return w->In1<QToolButton>("SpeedButton2"); }

  std::unique_ptr<WindowFixture> w;
};

void MainWindowTest::StartsAsTheFormsDefine() {
  // Started without --port (a port given is selected: the port list's test).
  w = std::make_unique<WindowFixture>();
  TForm1& form1 = w->Form1();
  QCOMPARE(form1.windowTitle(), QStringLiteral("GPS serial upload"));
  // A main window of its own in the task bar, not a tool window.
  QCOMPARE(form1.windowFlags() & Qt::WindowType_Mask, Qt::Window);

  const struct {
    const char* name;
    const char* caption;
  } captions[] = {
      {"CheckBox1", "Auto"},        {"CheckBox2", "Auto"},       {"SpeedButton3", "?"},
      {"SpeedButton4", "!"},        {"SpeedButton1", "-----"},   {"CheckBox3", "detail"},
      {"CheckBox4", "bsmap prim."}, {"CheckBox5", "bsmap sec."}, {"Button1", "Send"},
      {"Button2", "Terminate"},     {"SpeedButton2", ">>"},
  };
  for (const auto& c : captions) {
    QCOMPARE(w->In1<QAbstractButton>(c.name)->text(), QString::fromLatin1(c.caption));
  }
  QCOMPARE(w->In1<QLabel>("Label1")->text(), QStringLiteral("Debug "));
  QCOMPARE(w->In1<QLabel>("Label2")->text(), QStringLiteral("Log"));
  QCOMPARE(w->In1<QGroupBox>("GroupBox1")->title(), QStringLiteral("Port Settings"));
  QCOMPARE(w->In1<QGroupBox>("GroupBox2")->title(), QStringLiteral("Image to Upload"));
  QCOMPARE(w->In1<QGroupBox>("GroupBox3")->title(), QStringLiteral("Transfer"));

  // The port field shows COM1, which is selected.
  auto* ports = w->In1<QComboBox>("ComboBox1");
  QStringList port_items;
  for (int i = 0; i < ports->count(); ++i) port_items << ports->itemText(i);
  QCOMPARE(port_items, (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5"}));
  QCOMPARE(ports->currentIndex(), 0);
  QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
  auto* rates = w->In1<QComboBox>("ComboBox2");
  QCOMPARE(rates->count(), 6);
  QCOMPARE(rates->itemText(5), QStringLiteral("115200"));
  QCOMPARE(rates->currentIndex(), 0);
  QCOMPARE(rates->currentText(), QStringLiteral("1200"));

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

  QCOMPARE(w->Progress(), 1);
  QCOMPARE(w->Form1().Progress()->minimum(), 0);
  QCOMPARE(w->Form1().Progress()->maximum(), 100);
  QCOMPARE(w->Status(), QString());

  QCOMPARE(w->Form2().windowTitle(), QStringLiteral("Debug Log"));
  QVERIFY(!w->Form2().isVisible());
  QCOMPARE(w->Log(), QStringList{QString()});

  QCOMPARE(w->Form3().windowTitle(), QStringLiteral("Primary basemap upload"));
  QVERIFY(!w->Form3().isVisible());
  QVERIFY(!w->In3<QRadioButton>("RadioButton1")->isChecked());
  QVERIFY(w->In3<QRadioButton>("RadioButton2")->isChecked());
  QCOMPARE(w->In3<QRadioButton>("RadioButton2")->text(),
           QStringLiteral("map330, SporTrack MAP/Ppo, Meridian , Meridian Color"));
  QCOMPARE(w->In3<QLabel>("Label1")->text(), QStringLiteral("primary BASEMAP will be loaded,"));
  QCOMPARE(w->In3<QLabel>("Label2")->text(),
           QStringLiteral("be sure you have appropriate basemap image (in case to restore)"));
  QCOMPARE(w->In3<QLabel>("Label3")->text(), QStringLiteral("CONTINUE?"));

  // Set by the creation of the main window and of the dialog.
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{0});
  QVERIFY(w->state.UploadIdle.load());
  QVERIFY(w->uploads.calls.isEmpty());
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

void MainWindowTest::MapKindExclusion_data() {
  QTest::addColumn<QList<bool>>("before");
  QTest::addColumn<QString>("clicked");
  QTest::addColumn<QList<bool>>("after");
  QTest::newRow("prim. from the start") << QList<bool>{true, false, false} << "CheckBox4"
                                        << QList<bool>{false, true, false};
  QTest::newRow("sec. over prim.") << QList<bool>{false, true, false} << "CheckBox5"
                                   << QList<bool>{false, false, true};
  QTest::newRow("detail over sec.") << QList<bool>{false, false, true} << "CheckBox3"
                                    << QList<bool>{true, false, false};
  QTest::newRow("detail unchecked leaves none") << QList<bool>{true, false, false} << "CheckBox3"
                                                << QList<bool>{false, false, false};
  QTest::newRow("sec. unchecked leaves none") << QList<bool>{false, false, true} << "CheckBox5"
                                              << QList<bool>{false, false, false};
  QTest::newRow("prim. from none") << QList<bool>{false, false, false} << "CheckBox4"
                                   << QList<bool>{false, true, false};
  QTest::newRow("detail clears both others") << QList<bool>{false, true, true} << "CheckBox3"
                                             << QList<bool>{true, false, false};
  QTest::newRow("unchecking prim. leaves sec.") << QList<bool>{false, true, true} << "CheckBox4"
                                                << QList<bool>{false, false, true};
}

void MainWindowTest::MapKindExclusion() {
  QFETCH(QList<bool>, before);
  QFETCH(QString, clicked);
  QFETCH(QList<bool>, after);
  SetKinds(before[0], before[1], before[2]);
  w->In1<QCheckBox>(clicked.toLatin1().constData())->click();
  const QList<bool> shown = {w->In1<QCheckBox>("CheckBox3")->isChecked(),
                             w->In1<QCheckBox>("CheckBox4")->isChecked(),
                             w->In1<QCheckBox>("CheckBox5")->isChecked()};
  QCOMPARE(shown, after);
  // The worker reads the same at once.
  const QList<bool> read = {w->settings.IsOn(Option::DetailedMap),
                            w->settings.IsOn(Option::PrimaryBasemap),
                            w->settings.IsOn(Option::SecondaryBasemap)};
  QCOMPARE(read, after);
}

void MainWindowTest::SendChecks_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QList<bool>>("kinds");  // detail, prim., sec.
  QTest::addColumn<QList<int>>("answers");  // 1 OK, 0 Cancel
  QTest::addColumn<QStringList>("boxes");
  QTest::addColumn<QStringList>("calls");
  QTest::addColumn<bool>("dialog");

  const QStringList started = {"stop", "start"};
  QTest::newRow("empty name") << QString() << QList<bool>{true, false, false} << QList<int>{}
                              << QStringList{kMissingFile} << QStringList{} << false;
  // The name is read before the kinds: no warning, no dialog.
  QTest::newRow("empty name, sec.") << QString() << QList<bool>{false, false, true}
                                    << QList<int>{} << QStringList{kMissingFile}
                                    << QStringList{} << false;
  QTest::newRow("empty name, prim.") << QString() << QList<bool>{false, true, false}
                                     << QList<int>{} << QStringList{kMissingFile}
                                     << QStringList{} << false;
  QTest::newRow("detail") << kImage << QList<bool>{true, false, false} << QList<int>{}
                          << QStringList{} << started << false;
  // The kind is the worker's business, not Send's.
  QTest::newRow("no kind") << kImage << QList<bool>{false, false, false} << QList<int>{}
                           << QStringList{} << started << false;
  QTest::newRow("sec. confirmed") << kImage << QList<bool>{false, false, true} << QList<int>{1}
                                  << QStringList{kSecondaryWarning} << started << false;
  QTest::newRow("sec. declined") << kImage << QList<bool>{false, false, true} << QList<int>{0}
                                 << QStringList{kSecondaryWarning} << QStringList{} << false;
  QTest::newRow("prim. asks first") << kImage << QList<bool>{false, true, false} << QList<int>{}
                                    << QStringList{} << QStringList{} << true;
  // Both kinds checked: the secondary warning comes before the dialog.
  QTest::newRow("sec. then prim.") << kImage << QList<bool>{false, true, true} << QList<int>{1}
                                   << QStringList{kSecondaryWarning} << QStringList{} << true;
  // The image is checked before any question, in the words every front
  // end uses for it.
  QTest::newRow("missing file") << QStringLiteral("/maps/missing.img") << QList<bool>{false, false, true}
                                << QList<int>{}
                                << QStringList{"Warning: /maps/missing.img: No such file or directory"}
                                << QStringList{} << false;
  QTest::newRow("a folder") << QStringLiteral("/") << QList<bool>{false, true, false} << QList<int>{}
                            << QStringList{"Warning: /: is a directory"} << QStringList{} << false;
  QTest::newRow("not a regular file") << QStringLiteral("/dev/null") << QList<bool>{true, false, false}
                                      << QList<int>{}
                                      << QStringList{"Warning: /dev/null: not a regular file"}
                                      << QStringList{} << false;
  QTest::newRow("sec. declined, no prim.")
      << kImage << QList<bool>{false, true, true} << QList<int>{0}
      << QStringList{kSecondaryWarning} << QStringList{} << false;
}

void MainWindowTest::SendChecks() {
  QFETCH(QString, name);
  QFETCH(QList<bool>, kinds);
  QFETCH(QList<int>, answers);
  QFETCH(QStringList, boxes);
  QFETCH(QStringList, calls);
  QFETCH(bool, dialog);

  w->In1<QLineEdit>("Edit1")->setText(name);
  SetKinds(kinds[0], kinds[1], kinds[2]);
  for (int answer : answers) w->boxes.answers.push_back(answer ? BoxAnswer::Ok : BoxAnswer::Cancel);
  w->Form1().Progress()->setValue(57);

  ClickSend();

  QCOMPARE(w->Progress(), 1);  // whatever follows
  QCOMPARE(w->boxes.Summary(), boxes);
  QCOMPARE(w->uploads.calls, calls);
  QCOMPARE(w->Form3().isVisible(), dialog);
  QVERIFY(w->boxes.answers.empty());
  if (!w->boxes.shown.empty()) {
    const BoxButtons expected = w->boxes.shown.front().text.startsWith(QStringLiteral("secondary"))
                                    ? BoxButtons::OkCancel
                                    : BoxButtons::Ok;
    QCOMPARE(w->boxes.shown.front().buttons, expected);
  }
}

void MainWindowTest::SendWithEmptyNameKeepsRepairModeAndPrimaryAnswer() {
  SetKinds(false, true, false);
  w->state.RepairMode = true;
  w->Form3().PrimaryConfirm = 1;
  ClickSend();
  QCOMPARE(w->boxes.Summary(), QStringList{kMissingFile});
  QVERIFY(w->state.RepairMode.load());
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{1});
  QVERIFY(w->uploads.calls.isEmpty());
}

void MainWindowTest::SendRefusesAnImageOfFourGibibytesBeforeAnythingStarts() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("huge.img"));
  QFile huge(path);
  QVERIFY(huge.open(QIODevice::WriteOnly));
  QVERIFY(huge.resize(4294967296LL));  // sparse: no disk space is used
  huge.close();
  w->In1<QLineEdit>("Edit1")->setText(path);
  SetKinds(false, false, true);
  ClickSend();
  QCOMPARE(w->boxes.Summary(),
           QStringList{"Warning: " + path + ": the image is 4 GiB or more, too large to send"});
  QVERIFY(w->uploads.calls.isEmpty());

  // One byte less goes on to the secondary basemap's warning.
  QVERIFY(huge.resize(4294967295LL));
  w->boxes.answers.push_back(BoxAnswer::Cancel);
  ClickSend();
  QCOMPARE(w->boxes.Summary().size(), 2);
  QCOMPARE(w->boxes.Summary().back(), kSecondaryWarning);
  QVERIFY(w->uploads.calls.isEmpty());
}

void MainWindowTest::SendRefusesARawSocketPortExceptForTheRepairPath() {
  w = std::make_unique<WindowFixture>(
      QStringList{QStringLiteral("rfc2217://pi:3333"), QStringLiteral("socket://pi:4000")});
  const QString refusal = QStringLiteral(
      "Warning: socket://pi:4000 is a raw TCP port without line control: the search for the "
      "receiver and the switch to 115200 baud would never reach its far line. Use an rfc2217:// "
      "port for a whole upload, or the repair path with the receiver already in upload mode and "
      "the server's line at 115200 baud.");
  auto* ports = w->In1<QComboBox>("ComboBox1");
  auto* search_ports = w->In1<QCheckBox>("CheckBox1");
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  SetKinds(true, false, false);

  // The socket port selected, or among the ports a search would try.
  search_ports->setChecked(false);
  ports->setCurrentIndex(ports->findText(QStringLiteral("socket://pi:4000")));
  ClickSend();
  search_ports->setChecked(true);
  ClickSend();
  QCOMPARE(w->boxes.Summary(), (QStringList{refusal, refusal}));
  QVERIFY(w->uploads.calls.isEmpty());

  // The rfc2217 port alone goes on; so does the repair path on the socket port.
  search_ports->setChecked(false);
  ports->setCurrentIndex(ports->findText(QStringLiteral("rfc2217://pi:3333")));
  ClickSend();
  ports->setCurrentIndex(ports->findText(QStringLiteral("socket://pi:4000")));
  w->state.RepairMode = true;
  ClickSend();
  QCOMPARE(w->boxes.Summary().size(), 2);
  QCOMPARE(w->uploads.calls,
           (QStringList{QStringLiteral("stop"), QStringLiteral("start"), QStringLiteral("stop"),
                        QStringLiteral("start")}));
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
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{0});

  w->In3<QRadioButton>("RadioButton1")->click();
  QVERIFY(!w->In3<QRadioButton>("RadioButton2")->isChecked());
  w->In3<QPushButton>("Button1")->click();  // OK
  QVERIFY(!w->Form3().isVisible());
  QCOMPARE(w->uploads.calls, (QStringList{"stop", "start"}));
  QVERIFY(family_at_start);
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{0});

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

void MainWindowTest::PrimaryBasemapDeclinedStartsNothingAndAsksAgain() {
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->In1<QCheckBox>("CheckBox4")->click();
  ClickSend();
  w->In3<QPushButton>("Button2")->click();  // Cancel
  QVERIFY(!w->Form3().isVisible());
  QVERIFY(w->uploads.calls.isEmpty());
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{0});
  QCOMPARE(w->Progress(), 1);

  ClickSend();
  QVERIFY(w->Form3().isVisible());
  QVERIFY(w->uploads.calls.isEmpty());
}

void MainWindowTest::PrimaryOkWithEmptyNameKeepsTheAnswerAndTheDialog() {
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->In1<QCheckBox>("CheckBox4")->click();
  ClickSend();
  w->In1<QLineEdit>("Edit1")->clear();
  w->In3<QPushButton>("Button1")->click();
  w->In3<QPushButton>("Button1")->click();
  QCOMPARE(w->boxes.Summary(), (QStringList{kMissingFile, kMissingFile}));
  QVERIFY(w->Form3().isVisible());
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{1});
  QVERIFY(w->uploads.calls.isEmpty());
}

void MainWindowTest::PrimaryOkAfterTheKindChangedGoesOnAndKeepsTheAnswer() {
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->In1<QCheckBox>("CheckBox4")->click();
  ClickSend();
  w->In1<QCheckBox>("CheckBox3")->click();  // detail instead
  w->In3<QPushButton>("Button1")->click();
  QCOMPARE(w->uploads.calls, (QStringList{"stop", "start"}));
  QVERIFY(w->Form3().isVisible());
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{1});

  // The stored answer starts the next primary basemap upload at once.
  w->In1<QCheckBox>("CheckBox4")->click();
  ClickSend();
  QCOMPARE(w->uploads.calls, (QStringList{"stop", "start", "stop", "start"}));
  QVERIFY(!w->Form3().isVisible());
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{0});
}

void MainWindowTest::PrimaryDialogClosedByItsCloseButtonAsksAgain() {
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->In1<QCheckBox>("CheckBox4")->click();
  ClickSend();
  QVERIFY(w->Form3().close());
  QVERIFY(!w->Form3().isVisible());
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{0});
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
  QCOMPARE(w->Form3().PrimaryConfirm, uint8_t{0});
  QVERIFY(w->uploads.calls.isEmpty());
}

void MainWindowTest::RepairOkWithEmptyNameLeavesRepairModeForTheNextSend() {
  w->boxes.answers = {BoxAnswer::Ok};
  bool repair_at_start = false;
  w->uploads.on_start = [&] { repair_at_start = w->state.RepairMode; };
  w->In1<QToolButton>("SpeedButton4")->click();
  QCOMPARE(w->boxes.shown.size(), size_t{2});
  QCOMPARE(w->boxes.shown[0].title, QStringLiteral("Repair mode"));
  QCOMPARE(w->boxes.shown[0].buttons, BoxButtons::OkCancel);
  QCOMPARE(w->boxes.Summary().at(1), kMissingFile);
  QVERIFY(w->state.RepairMode.load());
  QVERIFY(w->uploads.calls.isEmpty());

  w->In1<QLineEdit>("Edit1")->setText(kImage);
  ClickSend();
  QCOMPARE(w->uploads.calls, (QStringList{"stop", "start"}));
  QVERIFY(repair_at_start);
}

void MainWindowTest::RepairCancelClearsRepairMode() {
  w->state.RepairMode = true;
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->Form1().Progress()->setValue(57);
  w->boxes.answers = {BoxAnswer::Cancel};
  w->In1<QToolButton>("SpeedButton4")->click();
  QVERIFY(!w->state.RepairMode.load());
  QCOMPARE(w->boxes.shown.size(), size_t{1});
  QVERIFY(w->uploads.calls.isEmpty());
  QCOMPARE(w->Progress(), 57);  // Send was not clicked
}

void MainWindowTest::RepairOkWhileAnUploadRunsStopsItBeforeTheRepairPathIsSet() {
  w->In1<QLineEdit>("Edit1")->setText(kImage);
  w->state.UploadIdle = false;  // an upload runs
  QList<bool> repair_at_stop;
  w->uploads.on_stop = [&] {
    repair_at_stop << w->state.RepairMode.load();
    w->state.UploadIdle = true;  // the stop ends the run
  };
  bool repair_at_start = false;
  w->uploads.on_start = [&] { repair_at_start = w->state.RepairMode; };
  w->boxes.answers = {BoxAnswer::Ok};
  w->In1<QToolButton>("SpeedButton4")->click();
  // Terminate first (the flag not set yet), then Send's own Terminate click
  // finds the upload idle, then the repair run starts.
  QCOMPARE(w->uploads.calls, (QStringList{"stop", "stop", "start"}));
  QCOMPARE(repair_at_stop.first(), false);
  QVERIFY(repair_at_start);
}

void MainWindowTest::RepairCancelWhileAnUploadRunsLeavesItsPathAlone() {
  w->state.UploadIdle = false;  // a repair run is under way
  w->state.RepairMode = true;
  w->boxes.answers = {BoxAnswer::Cancel};
  w->In1<QToolButton>("SpeedButton4")->click();
  QVERIFY(w->state.RepairMode.load());
  QVERIFY(w->uploads.calls.isEmpty());
  w->state.UploadIdle = true;
}

void MainWindowTest::SendRefusesAnEmptyImage() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("empty.img"));
  QFile empty(path);
  QVERIFY(empty.open(QIODevice::WriteOnly));
  empty.close();
  w->In1<QLineEdit>("Edit1")->setText(path);
  ClickSend();
  QCOMPARE(w->boxes.Summary(),
           QStringList{"Warning: " + path + ": the file is empty (an empty image would erase the receiver's map)"});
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

void MainWindowTest::RepairBoxText() {
  w->boxes.answers = {BoxAnswer::Cancel};
  w->In1<QToolButton>("SpeedButton4")->click();
  const QStringList lines = BoxLines(w->boxes.shown.at(0).text);
  QCOMPARE(lines.size(), 16);
  QCOMPARE(lines[0], QStringLiteral("This is to repair GPSR if it cannot be turned on properly."));
  QCOMPARE(lines[2], QStringLiteral("1. Enter manually to upload mode by:"));
  QCOMPARE(lines[3], QStringLiteral("Either one of the methods:"));
  QVERIFY(lines[4].startsWith(QStringLiteral("a) ")));
  QCOMPARE(lines[7], QStringLiteral("or"));
  QVERIFY(lines[8].startsWith(QStringLiteral("b)")));
  QCOMPARE(lines[15], QStringLiteral("Press OK when done"));
  for (int empty : {1, 10, 12, 13, 14}) QVERIFY2(lines[empty].isEmpty(), qPrintable(lines[empty]));
  for (int full : {4, 5, 6, 8, 9, 11}) QVERIFY(!lines[full].trimmed().isEmpty());
}

void MainWindowTest::InformationBoxText() {
  w->In1<QToolButton>("SpeedButton3")->click();
  QCOMPARE(w->boxes.shown.size(), size_t{1});
  QCOMPARE(w->boxes.shown[0].title, QStringLiteral("Info"));
  QCOMPARE(w->boxes.shown[0].buttons, BoxButtons::Ok);
  const QStringList lines = BoxLines(w->boxes.shown[0].text);
  QCOMPARE(lines.size(), 9);
  QCOMPARE(lines[0],
           QStringLiteral("Upload detailed maps and basemaps via Serial port (RS232) to GPS receiver"));
  QCOMPARE(lines[2], QStringLiteral("map330, SporTrak Map/Pro, Meridian GPS (Green/Yellow), "
                                    "Meridian (Gold, Platinum, Color)"));
  QCOMPARE(lines[4], QStringLiteral("If communication with GPSR can not be established turn off "
                                    "NMEA, or try several times"));
  QCOMPARE(lines[7], QStringLiteral("February 2004"));
  for (int empty : {1, 3, 5}) QVERIFY(lines[empty].isEmpty());
  for (int full : {6, 8}) QVERIFY(!lines[full].isEmpty());
  QVERIFY(w->uploads.calls.isEmpty());
}

void MainWindowTest::LogToggleFromTheStart() {
  LogToggle()->click();
  QVERIFY(w->Form2().isVisible());
  QCOMPARE(LogToggle()->text(), QStringLiteral("<<"));
  LogToggle()->click();
  QVERIFY(!w->Form2().isVisible());
  QCOMPARE(LogToggle()->text(), QStringLiteral(">>"));
}

void MainWindowTest::LogToggleAfterTheLogWindowWasClosed() {
  w->feedback.LogLine("Port COM2 opened");
  LogToggle()->click();
  QVERIFY(w->Form2().close());  // its own close button
  QVERIFY(!w->Form2().isVisible());
  QCOMPARE(LogToggle()->text(), QStringLiteral("<<"));

  LogToggle()->click();
  QVERIFY(!w->Form2().isVisible());
  QCOMPARE(LogToggle()->text(), QStringLiteral(">>"));
  LogToggle()->click();
  QVERIFY(w->Form2().isVisible());
  QCOMPARE(LogToggle()->text(), QStringLiteral("<<"));
  QCOMPARE(w->Log(), (QStringList{QString(), "Port COM2 opened"}));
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

void MainWindowTest::ChoosingAFileBringsBackAClosedLogWindow() {
  LogToggle()->click();
  w->Form2().close();
  w->files.picks = {kImage};
  w->In1<QToolButton>("SpeedButton1")->click();
  QCOMPARE(w->In1<QLineEdit>("Edit1")->text(), kImage);
  QVERIFY(w->Form2().isVisible());
  QCOMPARE(LogToggle()->text(), QStringLiteral("<<"));
}

void MainWindowTest::ChoosingAFileLeavesAHiddenOrShownLogAsItWas() {
  QSignalSpy toggles(LogToggle(), &QToolButton::clicked);

  w->files.picks = {kImage, kImage};
  w->In1<QToolButton>("SpeedButton1")->click();
  QVERIFY(!w->Form2().isVisible());
  QCOMPARE(LogToggle()->text(), QStringLiteral(">>"));
  QCOMPARE(toggles.count(), 2);  // shown and hidden again

  LogToggle()->click();
  toggles.clear();
  w->In1<QToolButton>("SpeedButton1")->click();
  QVERIFY(w->Form2().isVisible());
  QCOMPARE(LogToggle()->text(), QStringLiteral("<<"));
  QCOMPARE(toggles.count(), 0);
}

void MainWindowTest::CancelledFileDialogEmptiesTheName() {
  w->files.picks = {kImage, QString()};
  w->In1<QToolButton>("SpeedButton1")->click();
  QCOMPARE(w->settings.ImageFile(), kImage.toStdString());
  w->In1<QToolButton>("SpeedButton1")->click();
  QCOMPARE(w->files.asked, 2);
  QCOMPARE(w->In1<QLineEdit>("Edit1")->text(), QString());
  QCOMPARE(w->settings.ImageFile(), std::string());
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
