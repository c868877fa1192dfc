// The main window's port list while serial adapters are plugged in and
// pulled out of a made-up /dev and /sys: what it shows, what the worker
// reads, and that an upload never sees it change.

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QTest>

#include <memory>

#include "ui/qt/port_selector.h"
#include "window_fixture.h"

namespace {

const QString kById = QStringLiteral("/dev/serial/by-id/");
const QString kFtdi = kById + QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
const QString kAcm = kById + QStringLiteral("usb-Example_GNSS_Receiver_R2D2-if00");
const QString kGiven = QStringLiteral("/tmp/ttyGPS");
const QStringList kComPorts = {"COM1", "COM2", "COM3", "COM4", "COM5"};

DeviceTree::Usb Ftdi() {
  return {"1-2", "ftdi_sio", "0403", "6001",
          {{"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}, {"serial", "A50285BI"}},
          "", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
}

DeviceTree::Usb Acm() {
  return {"1-5", "cdc_acm", "1209", "2702",
          {{"manufacturer", "Example"}, {"product", "Example GNSS Receiver"}, {"serial", "R2D2"}},
          "", "usb-Example_GNSS_Receiver_R2D2-if00"};
}

}  // namespace

class PortListTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { w = std::make_unique<WindowFixture>(QStringList{kGiven}); }
  void cleanup() { w.reset(); }

  void FollowsAdaptersAsTheyComeAndGoAndKeepsTheSelection();
  void NeverChangesDuringAnUpload();
  void OpeningTheListReadsItAgain();
  void APortGivenAgainIsListedOnce();
  void APortGivenIsSelectedWithNoOtherSearched();

 private:
  QComboBox* Ports() { return w->In1<QComboBox>("ComboBox1"); }
  QStringList Items() {
    QStringList items;
    for (int i = 0; i < Ports()->count(); ++i) items << Ports()->itemText(i);
    return items;
  }
  // What the worker reads: the items and the one selected.
  QStringList WorkerItems() {
    QStringList items;
    for (int i = 0; i < w->settings.ItemCount(ChoiceList::Ports); ++i) {
      items << QString::fromStdString(w->settings.Item(ChoiceList::Ports, i));
    }
    return items;
  }
  QString WorkerSelection() {
    return QString::fromStdString(
        w->settings.Item(ChoiceList::Ports, w->settings.ChosenIndex(ChoiceList::Ports)));
  }
  QString Description(const QString& port) {
    return Ports()->itemData(Ports()->findText(port), PortSelector::kDescriptionRole).toString();
  }

  std::unique_ptr<WindowFixture> w;
};

void PortListTest::FollowsAdaptersAsTheyComeAndGoAndKeepsTheSelection() {
  QCOMPARE(Items(), (kComPorts + QStringList{kGiven}));

  w->devices.AddUsb("ttyUSB0", Ftdi());
  QTRY_COMPARE(Items(), (kComPorts + QStringList{kFtdi, kGiven}));
  QCOMPARE(WorkerItems(), Items());
  QCOMPARE(Description(kFtdi), QStringLiteral("FTDI FT232R USB UART"));
  QCOMPARE(Ports()->itemData(5, Qt::ToolTipRole).toString(),
           QStringLiteral("FTDI FT232R USB UART\nUSB 0403:6001, serial A50285BI\n/dev/ttyUSB0"));
  QCOMPARE(Description(QStringLiteral("COM1")), QString());
  // The open list is wide enough for the name and its description side by side.
  const QFontMetrics metrics = Ports()->view()->fontMetrics();
  QVERIFY(Ports()->view()->minimumWidth() >
          metrics.horizontalAdvance(kFtdi) + metrics.horizontalAdvance(Description(kFtdi)));

  // A second adapter comes before the selected one: the selection moves with its port.
  Ports()->setCurrentIndex(5);
  w->devices.AddUsb("ttyACM0", Acm());
  QTRY_COMPARE(Items(), (kComPorts + QStringList{kAcm, kFtdi, kGiven}));
  QCOMPARE(Ports()->currentText(), kFtdi);
  QCOMPARE(WorkerItems(), Items());
  QCOMPARE(WorkerSelection(), kFtdi);

  // The selected adapter pulled out: nothing is selected, so the search
  // cannot take a neighbour for it.
  w->devices.Remove("ttyUSB0");
  QTRY_COMPARE(Items(), (kComPorts + QStringList{kAcm, kGiven}));
  QCOMPARE(Ports()->currentIndex(), -1);
  QCOMPARE(w->settings.ChosenIndex(ChoiceList::Ports), -1);
  QCOMPARE(WorkerItems(), Items());

  // Plugged in again before another port was chosen: selected again.
  w->devices.AddUsb("ttyUSB0", Ftdi());
  QTRY_COMPARE(Items(), (kComPorts + QStringList{kAcm, kFtdi, kGiven}));
  QCOMPARE(Ports()->currentText(), kFtdi);
  QCOMPARE(WorkerSelection(), kFtdi);

  // Gone and back once another port was chosen: that choice stays.
  w->devices.Remove("ttyUSB0");
  QTRY_COMPARE(Items().size(), 7);
  Ports()->setCurrentIndex(0);
  w->devices.AddUsb("ttyUSB0", Ftdi());
  QTRY_COMPARE(Items().size(), 8);
  QCOMPARE(WorkerSelection(), QStringLiteral("COM1"));
}

void PortListTest::NeverChangesDuringAnUpload() {
  Ports()->setCurrentIndex(5);  // the given port
  w->state.UploadIdle = false;
  w->devices.AddUsb("ttyUSB0", Ftdi());
  Ports()->showPopup();
  // Longer than the list waits for the device folders to settle.
  QTest::qWait(800);
  QCOMPARE(Items(), (kComPorts + QStringList{kGiven}));
  QCOMPARE(WorkerItems(), Items());
  QCOMPARE(w->settings.ChosenIndex(ChoiceList::Ports), 5);
  Ports()->hidePopup();

  w->state.UploadIdle = true;
  QTRY_COMPARE(Items(), (kComPorts + QStringList{kFtdi, kGiven}));
  QCOMPARE(WorkerSelection(), kGiven);
}

void PortListTest::OpeningTheListReadsItAgain() {
  // A change the folder watch cannot see: the UART type of a port set anew
  // in sysfs.
  w->devices.AddUart("ttyS0", /*pnp=*/true, /*type=*/0);
  QTRY_COMPARE(Description(QStringLiteral("COM1")), QStringLiteral("no UART"));
  QFile type(QString::fromStdString((w->devices.Root() / "sys/class/tty/ttyS0/type").string()));
  QVERIFY(type.open(QIODevice::WriteOnly | QIODevice::Truncate));
  type.write("4\n");
  type.close();
  QTest::qWait(400);
  QCOMPARE(Description(QStringLiteral("COM1")), QStringLiteral("no UART"));

  Ports()->showPopup();
  QCOMPARE(Description(QStringLiteral("COM1")), QStringLiteral("16550A UART (serial)"));
  // On the board, COM1 is listed as COM1 only.
  QCOMPARE(Items(), (kComPorts + QStringList{kGiven}));
  Ports()->hidePopup();
}

QTEST_MAIN(PortListTest)
// `gpsupload --port COM1` and a port given twice: each device once in the
// list, as the search would otherwise try it twice.
void PortListTest::APortGivenAgainIsListedOnce() {
  w = std::make_unique<WindowFixture>(QStringList{QStringLiteral("COM1"), kGiven, kGiven});
  QCOMPARE(Items(), (kComPorts + QStringList{kGiven}));
  QCOMPARE(WorkerItems(), Items());
}

// A port given on the command line is the port to use, as in the other
// window: selected, with no other port searched.
void PortListTest::APortGivenIsSelectedWithNoOtherSearched() {
  QCOMPARE(Ports()->currentText(), kGiven);
  QCOMPARE(WorkerSelection(), kGiven);
  QVERIFY(!w->settings.IsOn(Option::SearchEveryPort));
  // Given under another name of a listed device: that entry is selected.
  w = std::make_unique<WindowFixture>(QStringList{QStringLiteral("/dev/ttyS2")});
  QCOMPARE(Items(), kComPorts);
  QCOMPARE(Ports()->currentText(), QStringLiteral("COM3"));
  QVERIFY(!w->settings.IsOn(Option::SearchEveryPort));
  // None given: COM1, with every port searched.
  w = std::make_unique<WindowFixture>();
  QCOMPARE(Ports()->currentText(), QStringLiteral("COM1"));
  QVERIFY(w->settings.IsOn(Option::SearchEveryPort));
}

#include "port_list_test.moc"
