#pragma once

#include <string>

// The user's choices that the upload reads while it runs, each at the moment
// it needs it; nothing is copied at the start. Named after the controls of
// the main window that hold them.
enum class CheckControl {
  CheckBox1,     // "Auto": search every listed port
  CheckBox2,     // "Auto": try every listed rate
  CheckBox3,     // "detail": a detailed map
  CheckBox4,     // "bsmap prim.": the primary basemap
  CheckBox5,     // "bsmap sec.": the secondary basemap
  RadioButton1,  // the receiver is of the older family that wants byte addresses
};

enum class ListControl {
  ComboBox1,  // port names
  ComboBox2,  // rates in bit/s as decimal text
};

class Settings {
 public:
  virtual ~Settings() = default;
  virtual bool Checked(CheckControl control) = 0;
  virtual int ItemCount(ListControl list) = 0;
  // The item's text; empty for an index outside the list (-1: none selected).
  virtual std::string Item(ListControl list, int index) = 0;
  virtual int ItemIndex(ListControl list) = 0;
  // Selects the item so the user sees what the search tries.
  virtual void SetItemIndex(ListControl list, int index) = 0;
  // Edit1: the image file name.
  virtual std::string FileName() = 0;
  // Whether Escape was pressed since the previous call.
  virtual bool EscapePressed() = 0;
};
