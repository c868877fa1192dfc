// gpsupload: the desktop program. Uploads a map image file to a handheld
// GPS receiver over a serial line.

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "serial/runtime/standard_streams.h"
#include "ui/common/demo.h"
#include "ui/qt/demo_receiver.h"
#include "ui/qt/desktop_program.h"
#include "ui/qt/file_chooser.h"
#include "ui/qt/main.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/quit_on_signal.h"
#include "upload/port_checks.h"

namespace {

// The demo's receiver is the port to use (given last, so the window
// selects it and searches no other port); the sample image is ready to
// send.
void PrepareDemo(TForm1& form1, Feedback& feedback, const DemoReceiver& demo) {
  form1.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(demo.SampleImagePath());
  feedback.ShowStatus(DemoStatus(demo.DevicePath().toStdString()));
}

// The program's options; the same in both passes over the arguments.
struct DesktopOptions {
  QCommandLineOption port{
      QStringLiteral("port"),
      QStringLiteral("Adds the serial device PATH, or a serial port server on another machine "
                     "(rfc2217://HOST:PORT, or socket://HOST:PORT for the repair path), to the "
                     "port list and selects it, with no other port searched (may be given more "
                     "than once: the last one is selected)."),
      QStringLiteral("PATH")};
  QCommandLineOption demo{
      QStringLiteral("demo"),
      QStringLiteral("Starts a simulated receiver on a pseudo-terminal, selects its port and "
                     "fills in a sample image: press Send to watch a whole upload.")};

  void AddTo(QCommandLineParser& parser) const {
    parser.setApplicationDescription(
        QStringLiteral("Uploads a map image file to a GPS receiver over a serial line."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(port);
    parser.addOption(demo);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The map image file to fill in (optional)."),
                                 QStringLiteral("[FILE]"));
  }
};

void NameProgram() {
  QCoreApplication::setApplicationName(QStringLiteral("gpsupload"));
  QCoreApplication::setApplicationVersion(QStringLiteral(GPSUPLOAD_VERSION));
}

// --help and --version are answered before the windows' application is
// made, so they need no display (over ssh, in a script): that application
// ends the program when it finds none. A --port that is no receiver's port
// (the terminal the program runs on) is refused then too, as the command
// line refuses it; the status is 2 as there. Anything else waits for the
// second pass, after the windows' application has taken its own options
// (-platform, -style ...).
void AnswerBeforeTheWindows(int argc, char** argv) {
  QCoreApplication core(argc, argv);
  NameProgram();
  QCommandLineParser parser;
  const DesktopOptions options;
  options.AddTo(parser);
  (void)parser.parse(QCoreApplication::arguments());
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
    parser.showHelp(0);
  }
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
  std::vector<std::string> ports;
  for (const QString& port : parser.values(options.port)) ports.push_back(QFile::encodeName(port).toStdString());
  if (const std::string refusal = TerminalPortRefusal(ports, "--port"); !refusal.empty()) {
    std::fprintf(stderr, "gpsupload: %s\n", refusal.c_str());
    std::exit(2);
  }
}

QtMessageHandler qt_handler = nullptr;

// While the windows' application starts: Qt ends the program with an abort
// when it finds no display to open its windows on. Said in a line instead,
// with a plain non-zero exit; every other message goes on as before.
void SayNoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (qt_handler != nullptr) qt_handler(type, context, message);
    return;
  }
  std::fprintf(stderr,
               "gpsupload: no display found: the window needs a graphical desktop (DISPLAY or "
               "WAYLAND_DISPLAY); gpsupload-cli uploads without one, and gpsupload --help works "
               "without one\n  (%s)\n",
               message.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!HoldStandardStreams()) return 1;
  AnswerBeforeTheWindows(argc, argv);
  qt_handler = qInstallMessageHandler(SayNoDisplay);
  QApplication app(argc, argv);
  qInstallMessageHandler(qt_handler);
  NameProgram();

  QCommandLineParser parser;
  const DesktopOptions options;
  options.AddTo(parser);
  parser.process(app);
  const QStringList images = parser.positionalArguments();
  if (images.size() > 1) {
    std::fprintf(stderr, "gpsupload: one image file at a time, not %lld\n",
                 static_cast<long long>(images.size()));
    return 1;
  }
  std::unique_ptr<DemoReceiver> demo;
  // After COM1..COM5 and the serial devices found, which the window lists itself.
  QStringList given_ports = parser.values(options.port);
  if (parser.isSet(options.demo)) {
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
  // Relative to where the program was started; the field shows where the
  // image is.
  if (!images.isEmpty()) form1.FillImageFile(QFileInfo(images.front()).absoluteFilePath());

  // The program ends with its main window, whatever other window is open.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&form1, &TForm1::Closed, &app, &QApplication::quit);
  // Ended from outside (Ctrl-C, a kill): as if the window were closed, so a
  // running upload still ends with its end-of-transfer frame.
  QuitOnSignal quit_on_signal(&app, [&form1] { form1.close(); });
  form1.show();
  return QApplication::exec();
}
