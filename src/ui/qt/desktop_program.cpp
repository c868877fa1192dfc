#include "ui/qt/desktop_program.h"

DesktopProgram::DesktopProgram(const QStringList& given_ports, MessageBoxes& boxes,
                               FileChooser& files)
    : control_(std::make_unique<UploadControl>(state_, clock_, feedback_, settings_)),
      paths_(std::make_unique<ControlUploadPaths>(*control_)),
      windows_(std::make_unique<DesktopWindows>(
          DesktopServices{state_, *paths_, feedback_, settings_, boxes, files}, given_ports)) {}

DesktopProgram::~DesktopProgram() {
  control_.reset();
  windows_.reset();
}
