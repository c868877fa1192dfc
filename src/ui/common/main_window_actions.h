#pragma once

#include <string>
#include <vector>

#include "ui/common/box_buttons.h"
#include "ui/common/map_kinds.h"

// The main window's controls as its handlers read and change them: each
// toolkit maps these onto its own controls and nothing more. Every read
// happens when the step needs it.
class MainWindowActions {
 public:
  virtual ~MainWindowActions() = default;

  // The file name field (UTF-8), as it stands, and set as if typed.
  virtual std::string ImageFileName() = 0;
  virtual void SetImageFileName(const std::string& name) = 0;
  // The file dialog: the full name picked, empty when cancelled.
  virtual std::string ChooseImageFile() = 0;
  // The ports the search would try: every listed port while the port
  // search is on, else the selected one (none while nothing is selected).
  virtual std::vector<std::string> SearchedPorts() = 0;
  // The map kind's box, read and set without a click.
  virtual bool MapKindChecked(MapKind kind) = 0;
  virtual void SetMapKindChecked(MapKind kind, bool checked) = 0;

  // The log toggle's caption, and the debug log window.
  virtual std::string LogToggleCaption() = 0;
  virtual void SetLogToggleCaption(const std::string& caption) = 0;
  virtual bool LogWindowVisible() = 0;
  // Shown in front, not modal; hidden with its content kept.
  virtual void ShowLogWindow() = 0;
  virtual void HideLogWindow() = 0;

  virtual void ShowProgress(int position) = 0;
  // A message box without owner; waits for the answer.
  virtual BoxAnswer ShowBox(const std::string& title, const std::string& text, BoxButtons buttons) = 0;
  // The primary basemap dialog's test: false ends Send.
  virtual bool PrimaryBasemapTest() = 0;
  // The hint of a port that did not open, taken away.
  virtual void ClearOpenFailureHint() = 0;

  // A click on Terminate, Send or the log toggle, exactly as the user's.
  virtual void ClickTerminate() = 0;
  virtual void ClickSend() = 0;
  virtual void ClickLogToggle() = 0;

  // The upload's start path (a running upload stopped first, then a new
  // worker) and its stop path.
  virtual void StartWorker() = 0;
  virtual void StopWorker() = 0;
};

// The ports a search tries: all of `listed` when `search_every_port`, else
// the item at `selected` (-1: none).
std::vector<std::string> SearchedPorts(bool search_every_port, const std::vector<std::string>& listed,
                                       int selected);
