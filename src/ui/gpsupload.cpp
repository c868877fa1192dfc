// gpsupload: the desktop program. Uploads a map image file to a handheld
// GPS receiver over a serial line.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QLineEdit>

#include <cstdio>
#include <memory>

#include "ui/demo_receiver.h"
#include "ui/desktop_program.h"
#include "ui/file_chooser.h"
#include "ui/main.h"
#include "ui/message_boxes.h"
#include "ui/quit_on_signal.h"

namespace {

// The demo's receiver is the port to use: select it, search no other port,
// and have the sample image ready to send.
void PrepareDemo(TForm1& form1, Feedback& feedback, const DemoReceiver& demo) {
  auto* ports = form1.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
  ports->setCurrentIndex(ports->findText(demo.DevicePath()));
  form1.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(false);
  form1.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(demo.SampleImagePath());
  feedback.ShowStatus("Demo receiver on " + demo.DevicePath().toStdString() + ": press Send");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("gpsupload"));
  QApplication::setApplicationVersion(QStringLiteral(GPSUPLOAD_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Uploads a map image file to a GPS receiver over a serial line."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption port_option(
      QStringLiteral("port"),
      QStringLiteral("Adds the serial device PATH, or a serial port server on another machine "
                     "(rfc2217://HOST:PORT, or socket://HOST:PORT for the repair path), to the "
                     "port list (may be given more than once)."),
      QStringLiteral("PATH"));
  const QCommandLineOption demo_option(
      QStringLiteral("demo"),
      QStringLiteral("Starts a simulated receiver on a pseudo-terminal, selects its port and "
                     "fills in a sample image: press Send to watch a whole upload."));
  parser.addOption(port_option);
  parser.addOption(demo_option);
  parser.process(app);

  std::unique_ptr<DemoReceiver> demo;
  // After COM1..COM5 and the serial devices found, which the window lists itself.
  QStringList given_ports = parser.values(port_option);
  if (parser.isSet(demo_option)) {
    demo = std::make_unique<DemoReceiver>();
    QString error;
    if (!demo->Start(&error)) {
      std::fprintf(stderr, "gpsupload: --demo: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    given_ports << demo->DevicePath();
  }

  QtMessageBoxes boxes;
  QtFileChooser files;
  // The windows in their order: the main window, then the log window and
  // the primary basemap dialog, both hidden.
  DesktopProgram program(given_ports, boxes, files);
  TForm1& form1 = program.Windows().Form1();
  if (demo) PrepareDemo(form1, program.Reporting(), *demo);

  // The program ends with its main window, whatever other window is open.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&form1, &TForm1::Closed, &app, &QApplication::quit);
  // Ended from outside (Ctrl-C, a kill): as if the window were closed, so a
  // running upload still ends with its end-of-transfer frame.
  QuitOnSignal quit_on_signal(&app, [&form1] { form1.close(); });
  form1.show();
  return QApplication::exec();
}
