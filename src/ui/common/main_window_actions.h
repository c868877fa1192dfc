#pragma once

#include <string>
#include <vector>

#include "ui/common/box_buttons.h"

// The main window as Send and the repair box act on it: each toolkit maps
// these onto its controls. Every read happens when the step needs it.
class MainWindowActions {
 public:
  virtual ~MainWindowActions() = default;

  // The file name field (UTF-8), as it stands.
  virtual std::string ImageFileName() = 0;
  // The ports the search would try: every listed port while the port
  // search is on, else the selected one (none while nothing is selected).
  virtual std::vector<std::string> SearchedPorts() = 0;
  virtual bool SecondaryBasemapChecked() = 0;
  virtual bool PrimaryBasemapChecked() = 0;

  virtual void ShowProgress(int position) = 0;
  // A message box without owner; waits for the answer.
  virtual BoxAnswer ShowBox(const std::string& title, const std::string& text, BoxButtons buttons) = 0;
  // The primary basemap dialog's test: false ends Send.
  virtual bool PrimaryBasemapTest() = 0;
  // Terminate, exactly as its button does.
  virtual void ClickTerminate() = 0;
  // Send, exactly as its button does.
  virtual void ClickSend() = 0;
  // Send's last step, its checks passed: a running upload ends as by
  // Terminate, then a new one starts.
  virtual void StartUpload() = 0;
};

// The ports a search tries: all of `listed` when `search_every_port`, else
// the item at `selected` (-1: none).
std::vector<std::string> SearchedPorts(bool search_every_port, const std::vector<std::string>& listed,
                                       int selected);
