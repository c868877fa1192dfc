#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct UploadState;

// Keeps the main window's port list (ComboBox1) in step with the serial
// ports Windows lists: COM1..COM5, the ports found, then the ports given on
// the command line, each once. Never during an upload: the search walks the
// list by index, so a change waits until the upload is over. The selected
// port stays selected while it is listed; when it goes nothing is selected,
// and it is selected again if it comes back before another is chosen.
class PortList {
 public:
  using Lister = std::function<std::vector<std::string>()>;

  PortList(HWND combo, const UploadState& state, std::vector<std::string> given_ports, Lister lister);

  // Reads the ports and updates the list; false, and nothing changed, while
  // an upload runs (the caller tries again later).
  bool Refresh();
  std::vector<std::string> Items() const;
  // The item selected, or -1.
  int Selected() const;
  // The user chose an item: it is the one kept from now on.
  void Chosen();

 private:
  HWND combo_;
  const UploadState& state_;
  std::vector<std::string> given_ports_;
  Lister lister_;
  std::string kept_;  // the port the user chose last
};
