#include "ui/qt/demo_receiver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

#include "ui/common/demo.h"

namespace {

constexpr int kStartTimeoutMs = 10000;

bool IsProgram(const QString& path) {
  const QFileInfo info(path);
  return !path.isEmpty() && info.isFile() && info.isExecutable();
}

bool WriteSampleImage(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string bytes = DemoImageBytes();
  return file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

}  // namespace

QString DemoReceiver::FindSimulator() {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/gpsupload-sim");
  if (IsProgram(beside)) return beside;
  const QString built = QStringLiteral(GPSUPLOAD_SIM_BUILD_PATH);
  if (IsProgram(built)) return built;
  return QStandardPaths::findExecutable(QStringLiteral("gpsupload-sim"));
}

bool DemoReceiver::Start(QString* error) {
  const QString program = FindSimulator();
  if (program.isEmpty()) {
    *error = QStringLiteral(
        "the receiver simulator gpsupload-sim was not found next to this program, in the build "
        "tree or on PATH; build it (cmake --build <build dir> --target gpsupload-sim) first");
    return false;
  }
  if (!dir_.isValid()) {
    *error = QStringLiteral("cannot make a temporary folder for the sample image");
    return false;
  }
  image_path_ = dir_.filePath(QString::fromLatin1(kDemoImageName));
  if (!WriteSampleImage(image_path_)) {
    *error = QStringLiteral("cannot write the sample image ") + image_path_;
    return false;
  }

  // The simulator's messages go to this program's error output, where a
  // curious user can watch the receiver's side.
  simulator_.setReadChannel(QProcess::StandardOutput);
  simulator_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The simulator must not outlive this program, however it ends.
  simulator_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  QStringList arguments;
  for (const std::string& argument : DemoSimulatorArguments(DemoLink::PseudoTerminal)) {
    arguments << QString::fromStdString(argument);
  }
  simulator_.start(program, arguments);
  if (!simulator_.waitForStarted(kStartTimeoutMs)) {
    *error = QStringLiteral("cannot start ") + program + QStringLiteral(": ") +
             simulator_.errorString();
    return false;
  }
  // Its first line of output names the device.
  const QDeadlineTimer deadline(kStartTimeoutMs);
  while (!simulator_.canReadLine()) {
    if (deadline.hasExpired() ||
        !simulator_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      *error = program + QStringLiteral(" did not name its device");
      return false;
    }
  }
  device_path_ = QString::fromStdString(DemoPortFromLine(simulator_.readLine().toStdString()));
  if (device_path_.isEmpty()) {
    *error = program + QStringLiteral(" did not name its device");
    return false;
  }
  // What it says after each upload (bytes received, checksum verdict) goes
  // to this program's output.
  QObject::connect(&simulator_, &QProcess::readyReadStandardOutput, &simulator_, [this] {
    const QByteArray said = simulator_.readAllStandardOutput();
    fwrite(said.constData(), 1, static_cast<size_t>(said.size()), stdout);
    fflush(stdout);
  });
  return true;
}

DemoReceiver::~DemoReceiver() {
  if (simulator_.state() == QProcess::NotRunning) return;
  simulator_.kill();
  simulator_.waitForFinished(3000);
}
