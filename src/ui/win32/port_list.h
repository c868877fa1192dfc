#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct UploadState;

// Keeps the main window's port list (ComboBox1) in step with the serial
// ports Windows lists: COM1..COM5, the ports found, then the ports given on
// the command line, each once, no more than the search can count. Never
// during an upload: the search walks the list by index, so a change waits
// until the upload is over. The start port is selected at first; the
// selected port stays selected while it is listed; when it goes nothing is selected,
// and it is selected again if it comes back before another is chosen.
//
// The items stay port names, which the search and the upload open; what
// Windows calls the device behind each port is drawn beside its name in
// the open list (the box is owner-drawn for it).
class PortList {
 public:
  using Lister = std::function<std::vector<std::string>()>;
  // What Windows calls the device behind a port ("USB Serial Port (COM4)"),
  // empty when it names none.
  using Describer = std::function<std::string(const std::string& port_name)>;

  PortList(HWND combo, const UploadState& state, std::vector<std::string> given_ports, Lister lister,
           Describer describer);

  // Reads the ports and updates the list; false, and nothing changed, while
  // an upload runs (the caller tries again later).
  bool Refresh();
  std::vector<std::string> Items() const;
  // What the open list shows beside item `index`'s name; empty for none.
  std::string Detail(int index) const;
  // The item selected, or -1.
  int Selected() const;
  // The user chose an item: it is the one kept from now on.
  void Chosen();
  // `name` is the port kept from now on, as if the user had chosen it.
  void Keep(const std::string& name);
  // Draws one row of the open list (the window's WM_DRAWITEM for the box).
  void Draw(const DRAWITEMSTRUCT& item) const;

 private:
  // The open list as wide as its widest row, never narrower than the box.
  void FitDroppedWidth();

  HWND combo_;
  const UploadState& state_;
  std::vector<std::string> given_ports_;
  Lister lister_;
  Describer describer_;
  std::string kept_;  // the port the user chose last, or the start port
  std::vector<std::wstring> details_;  // by item
  int name_width_ = 0;  // the widest port name, in pixels
  int gap_ = 0;  // between the names and the details, in pixels
};
