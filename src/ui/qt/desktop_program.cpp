#include "ui/qt/desktop_program.h"

#include <QCoreApplication>

DesktopProgram::DesktopProgram(const QStringList& given_ports, MessageBoxes& boxes,
                               FileChooser& files)
    : control_(std::make_unique<UploadControl>(state_, clock_, feedback_, settings_)),
      paths_(std::make_unique<ControlUploadPaths>(*control_)),
      windows_(std::make_unique<DesktopWindows>(
          DesktopServices{state_, *paths_, feedback_, settings_, boxes, files}, given_ports)) {
  // However the program is ended (the window closed, or the application
  // quit from elsewhere without a close event), a running upload is
  // stopped as by Terminate while the event loop still runs, so the
  // receiver gets its end-of-transfer frame.
  if (QCoreApplication::instance() != nullptr) {
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &quit_guard_,
                     [this] { control_->StopUpload(); });
  }
}

DesktopProgram::~DesktopProgram() {
  // Also when the program object goes without the application's quit.
  control_->StopUpload();
  control_.reset();
  windows_.reset();
}
