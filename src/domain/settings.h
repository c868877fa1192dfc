#pragma once

#include <string>

// The user's choices that the upload reads while it runs, each at the moment
// it needs it; nothing is copied at the start. Front ends map their own
// controls or options onto these.
enum class Option {
  SearchEveryPort,   // try each listed port in turn, not only the chosen one
  SearchEveryRate,   // try each listed rate in turn, not only the chosen one
  DetailedMap,       // the map kinds to send; with several on, each upload
  PrimaryBasemap,    //   command goes out in this order and the last one
  SecondaryBasemap,  //   names the kind
  LegacyReceiver,    // the receiver is of the older family that wants byte addresses
};

enum class ChoiceList {
  Ports,  // port names
  Rates,  // rates in bit/s as decimal text
};

class Settings {
 public:
  virtual ~Settings() = default;
  virtual bool IsOn(Option option) = 0;
  virtual int ItemCount(ChoiceList list) = 0;
  // The item's text; empty for an index outside the list (-1: none chosen).
  virtual std::string Item(ChoiceList list, int index) = 0;
  // The chosen item's index, or -1.
  virtual int ChosenIndex(ChoiceList list) = 0;
  // Makes the item the chosen one, so the user sees what the search tries.
  virtual void Choose(ChoiceList list, int index) = 0;
  // The image file's name.
  virtual std::string ImageFile() = 0;
  // Whether Escape was pressed since the previous call.
  virtual bool EscapePressed() = 0;
};
