#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The demo's stand-in for a receiver: the simulator on a pseudo-terminal,
// taking one upload after another at the pace of a real cable, and a
// sample map image to send to it. The simulator ends with this object.
class DemoReceiver {
 public:
  DemoReceiver() = default;
  ~DemoReceiver();
  DemoReceiver(const DemoReceiver&) = delete;
  DemoReceiver& operator=(const DemoReceiver&) = delete;

  // Starts the simulator and writes the sample image. False, with the
  // reason in `error`, when either fails.
  bool Start(QString* error);

  // The simulator's end of the line, to be used as the port.
  QString DevicePath() const { return device_path_; }
  QString SampleImagePath() const { return image_path_; }

  // The simulator program: next to this program, then where the build
  // tree puts it, then on PATH. Empty when there is none.
  static QString FindSimulator();

 private:
  QProcess simulator_;
  QTemporaryDir dir_;
  QString device_path_;
  QString image_path_;
};
