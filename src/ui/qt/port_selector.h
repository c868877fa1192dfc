#pragma once

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <string>

#include "serial/ports/port_identity.h"

class PortItemDelegate;
struct UploadState;

// The port list's combo box: tells when its list is about to open, so the
// list can be read again first.
class PortComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  void showPopup() override;

 signals:
  void PopupAboutToShow();
};

// Keeps the main window's port list in step with the serial devices
// attached: COM1..COM5, the devices found, then the ports given on the
// command line, no more than the search can count. The items stay port names, which the search reads; what is
// behind each port is shown beside its name in the open list and in its
// tool tip.
//
// The list is read again when a device node or a /dev/serial/by-id name
// comes or goes, and when the list is opened (in case the watch missed
// something). Never during an upload: the search walks the list by index,
// so a change waits until the upload is over. The selected port stays
// selected while it exists; when it goes away nothing is selected, and it is
// selected again if it comes back before another is chosen.
class PortSelector : public QObject {
  Q_OBJECT

 public:
  // `device_root` is where /dev and /sys are read: "/" on this machine.
  PortSelector(QComboBox& box, const UploadState& state, const std::string& device_root,
               const QStringList& given_ports, QObject* parent = nullptr);

  // Reads the devices and updates the list now, or as soon as no upload runs.
  void Refresh();

  // The item data role that holds what is behind a port ("FTDI FT232R USB UART").
  static constexpr int kDescriptionRole = Qt::UserRole + 1;

 private:
  void WatchDeviceFolders();
  void Apply(const QStringList& names, const QStringList& descriptions,
             const QStringList& tool_tips);
  void FitPopupWidth();

  QComboBox& box_;
  const UploadState& state_;
  PortIdentityReader reader_;
  std::string device_root_;
  QStringList default_ports_;
  QStringList given_ports_;
  PortItemDelegate* delegate_;  // owned by the box
  QFileSystemWatcher watcher_;
  // Device folders change in bursts (the node, then its by-id link): one
  // read once they have been quiet for a moment.
  QTimer settle_;
  // A refresh held back by an upload, tried again until the upload is over.
  QTimer waiting_for_idle_;
  QString lost_selection_;
};
