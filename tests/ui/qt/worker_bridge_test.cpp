// The feedback and the settings as the upload worker reaches them from its
// own thread: call order, answers that wait for the user-interface thread,
// stops that land during such a wait, and selections that show at once.

#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "serial/runtime/stop_signal.h"
#include "window_fixture.h"

using namespace std::chrono_literals;

namespace {

// Runs `body` on a thread of its own, as the worker does.
class WorkerThread {
 public:
  explicit WorkerThread(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          body();
          done_ = true;
        }) {}
  ~WorkerThread() {
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const { return done_; }
  void Join() { thread_.join(); }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

class WorkerBridgeTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { w = std::make_unique<WindowFixture>(); }
  void cleanup() { w.reset(); }

  void ReportFromTheWorkerReachesLogAndStatus();
  void WorkerCallsTakeEffectInCallOrder();
  void StatusNeverShowsBeforeItsLogLine();
  void AReplysLineBreaksDoNotSplitItsLine();
  void UiThreadCallComesAfterTheWorkersQueuedCalls();
  void StopWhileTheWorkerLogsNeverDeadlocksTheStoppingThread();
  void TransferIsNotHeldUpByTheWindows();
  void WorkerSelectionIsReadAtOnceAndShown();
  void UserChoiceMadeWhileASelectionTravelsWins();
  void TypedPortTextIsNeverRead();
  void ReadsFollowTheControlsAtOnce();

 private:
  std::unique_ptr<WindowFixture> w;
};

void WorkerBridgeTest::ReportFromTheWorkerReachesLogAndStatus() {
  QCOMPARE(w->Log(), QStringList{QString()});
  WorkerThread worker([&] { Report(w->feedback, "GPS -> Hello"); });
  QTRY_VERIFY(worker.Done());
  QTRY_COMPARE(w->Log(), (QStringList{QString(), "GPS -> Hello"}));
  QCOMPARE(w->Status(), QStringLiteral("GPS -> Hello"));
}

void WorkerBridgeTest::WorkerCallsTakeEffectInCallOrder() {
  // The erase wait of a transfer: a blank line, then the last line replaced
  // by the count each step.
  QList<int> progress;
  w->Form1().Progress()->setValue(0);
  connect(w->Form1().Progress(), &QProgressBar::valueChanged, this,
          [&](int value) { progress << value; });
  WorkerThread worker([&] {
    w->feedback.LogLine("Port COM2 opened");
    w->feedback.LogLine(" ");
    for (int n = 1; n <= 50; ++n) {
      w->feedback.ReplaceLogLine("Erasing " + std::to_string(n));
      w->feedback.ShowStatus("Erasing " + std::to_string(n));
      w->feedback.ShowProgress(n);
    }
  });
  QTRY_VERIFY(worker.Done());
  QTRY_COMPARE(w->Log(), (QStringList{QString(), "Port COM2 opened", "Erasing 50"}));
  QCOMPARE(w->Status(), QStringLiteral("Erasing 50"));
  QCOMPARE(progress.size(), 50);
  for (int i = 0; i < progress.size(); ++i) QCOMPARE(progress[i], i + 1);
}

void WorkerBridgeTest::StatusNeverShowsBeforeItsLogLine() {
  QStringList out_of_order;
  connect(w->Form1().StatusLine(), &QStatusBar::messageChanged, this, [&](const QString& text) {
    const QStringList log = w->Log();
    if (log.last() != text) out_of_order << text;
  });
  constexpr int kReports = 300;
  WorkerThread worker([&] {
    for (int i = 0; i < kReports; ++i) Report(w->feedback, "Host -> GPS sent: 1024x" + std::to_string(i));
  });
  QTRY_VERIFY(worker.Done());
  QTRY_COMPARE(w->Log().size(), kReports + 1);
  QCOMPARE(out_of_order, QStringList{});
  QCOMPARE(w->Log().at(kReports), QStringLiteral("Host -> GPS sent: 1024x299"));
  QCOMPARE(w->Status(), QStringLiteral("Host -> GPS sent: 1024x299"));
}

void WorkerBridgeTest::AReplysLineBreaksDoNotSplitItsLine() {
  // A reply's CR or LF does not split its line.
  w->feedback.LogLine(std::string("Received from GPS: $PMGNVER,1\r\n", 32));
  QCOMPARE(w->Form2().LogLineCount(), 2);
  QVERIFY(w->Log().at(1).startsWith(QStringLiteral("Received from GPS: $PMGNVER,1")));
}

void WorkerBridgeTest::UiThreadCallComesAfterTheWorkersQueuedCalls() {
  // The worker's last messages are still queued when the user-interface
  // thread, having stopped it, reports the stop.
  WorkerThread worker([&] {
    Report(w->feedback, "Host -> GPS sent: 1024x7");
    w->feedback.ShowProgress(41);
  });
  worker.Join();  // no event has run: everything is still queued
  Report(w->feedback, "Transfer teminated by user");
  w->feedback.ShowProgress(1);
  QCOMPARE(w->Log(),
           (QStringList{QString(), "Host -> GPS sent: 1024x7", "Transfer teminated by user"}));
  QCOMPARE(w->Status(), QStringLiteral("Transfer teminated by user"));
  QCOMPARE(w->Progress(), 1);
  QCoreApplication::processEvents();
  QCOMPARE(w->Log().size(), 3);
  QCOMPARE(w->Progress(), 1);
}

void WorkerBridgeTest::StopWhileTheWorkerLogsNeverDeadlocksTheStoppingThread() {
  w->Form2().show();
  StopSignal stop;
  std::atomic<int> lines_sent{0};
  WorkerThread worker([&] {
    for (int i = 0; !stop.Requested(); ++i) {
      w->feedback.LogLine("GPS -> Host: " + std::to_string(i));
      ++lines_sent;
    }
  });
  QTRY_VERIFY(lines_sent > 20);
  // Stop from inside an event, as Terminate does, and join there.
  const auto start = std::chrono::steady_clock::now();
  stop.Request();
  worker.Join();
  QVERIFY(std::chrono::steady_clock::now() - start < 2s);
  w->feedback.LogLine("Transfer teminated by user");
  QCOMPARE(w->Log().last(), QStringLiteral("Transfer teminated by user"));
  QCOMPARE(w->Log().size(), lines_sent + 2);
}

void WorkerBridgeTest::TransferIsNotHeldUpByTheWindows() {
  // With the user-interface thread running no events at all, the calls
  // that need no answer return at once.
  WorkerThread worker([&] {
    for (int i = 0; i < 2000; ++i) {
      w->feedback.ShowStatus("Host -> GPS sent: 1024x" + std::to_string(i));
      w->feedback.LogLine("GPS -> Host: reply");
      w->feedback.ShowProgress(i % 100);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  while (!worker.Done() && std::chrono::steady_clock::now() - start < 10s) {
    std::this_thread::sleep_for(1ms);
  }
  QVERIFY(worker.Done());
  QCOMPARE(w->Log().size(), 1);  // nothing shown yet
  QTRY_COMPARE(w->Log().size(), 2001);
}

void WorkerBridgeTest::WorkerSelectionIsReadAtOnceAndShown() {
  auto* rates = w->In1<QComboBox>("ComboBox2");
  auto* ports = w->In1<QComboBox>("ComboBox1");
  WorkerThread worker([&] {
    w->settings.Choose(ChoiceList::Ports, 1);
    w->settings.Choose(ChoiceList::Rates, 3);
  });
  worker.Join();
  // The worker's next read sees its own selection before the list shows it.
  QCOMPARE(w->settings.ChosenIndex(ChoiceList::Ports), 1);
  QCOMPARE(w->settings.Item(ChoiceList::Rates, w->settings.ChosenIndex(ChoiceList::Rates)),
           std::string("19200"));
  QCOMPARE(rates->currentIndex(), 0);
  QTRY_COMPARE(rates->currentIndex(), 3);
  QCOMPARE(ports->currentText(), QStringLiteral("COM2"));
  QCOMPARE(w->settings.ChosenIndex(ChoiceList::Rates), 3);
}

void WorkerBridgeTest::UserChoiceMadeWhileASelectionTravelsWins() {
  auto* rates = w->In1<QComboBox>("ComboBox2");
  WorkerThread worker([&] {
    w->settings.Choose(ChoiceList::Rates, 1);
    w->settings.Choose(ChoiceList::Rates, 2);
  });
  worker.Join();
  rates->setCurrentIndex(5);  // the user, before the list has shown the search
  QCOMPARE(w->settings.ChosenIndex(ChoiceList::Rates), 5);
  QCoreApplication::processEvents();
  QCOMPARE(rates->currentIndex(), 5);
  QCOMPARE(w->settings.ChosenIndex(ChoiceList::Rates), 5);
}

void WorkerBridgeTest::TypedPortTextIsNeverRead() {
  auto* ports = w->In1<QComboBox>("ComboBox1");
  w->Form1().show();
  QVERIFY(QTest::qWaitForWindowExposed(&w->Form1()));
  for (const char* typed : {"/dev/ttyS9", "COM3"}) {
    ports->lineEdit()->setFocus();
    ports->lineEdit()->selectAll();
    QTest::keyClicks(ports->lineEdit(), QLatin1String(typed));
    QTest::keyClick(ports->lineEdit(), Qt::Key_Return);
    w->In1<QLineEdit>("Edit1")->setFocus();  // the field loses the focus
    QCoreApplication::processEvents();
    QCOMPARE(ports->currentText(), QLatin1String(typed));
    QCOMPARE(ports->count(), 5);
    QCOMPARE(w->settings.ChosenIndex(ChoiceList::Ports), -1);
    QCOMPARE(w->settings.Item(ChoiceList::Ports, -1), std::string());
  }
}

void WorkerBridgeTest::ReadsFollowTheControlsAtOnce() {
  w->In1<QCheckBox>("CheckBox1")->click();
  QVERIFY(!w->settings.IsOn(Option::SearchEveryPort));
  w->In1<QCheckBox>("CheckBox2")->click();
  QVERIFY(!w->settings.IsOn(Option::SearchEveryRate));
  w->In3<QRadioButton>("RadioButton1")->click();
  QVERIFY(w->settings.IsOn(Option::LegacyReceiver));
  w->In3<QRadioButton>("RadioButton2")->click();
  QVERIFY(!w->settings.IsOn(Option::LegacyReceiver));
  // The map kinds as the boxes show them, however they were set.
  const std::pair<const char*, Option> kinds[] = {{"CheckBox3", Option::DetailedMap},
                                                  {"CheckBox4", Option::PrimaryBasemap},
                                                  {"CheckBox5", Option::SecondaryBasemap}};
  for (const auto& [box, option] : kinds) {
    for (const auto& [other, unused] : kinds) w->In1<QCheckBox>(other)->setChecked(other == box);
    for (const auto& [other, other_option] : kinds) QCOMPARE(w->settings.IsOn(other_option), other == box);
  }
  QTest::keyClicks(w->In1<QLineEdit>("Edit1"), QStringLiteral("/maps/a.img"));
  QCOMPARE(w->settings.ImageFile(), std::string("/maps/a.img"));
  w->In1<QComboBox>("ComboBox1")->setCurrentIndex(4);
  QCOMPARE(w->settings.Item(ChoiceList::Ports, w->settings.ChosenIndex(ChoiceList::Ports)),
           std::string("COM5"));
}

QTEST_MAIN(WorkerBridgeTest)
#include "worker_bridge_test.moc"
