#pragma once

#include "ui/common/main_window_actions.h"

struct UploadState;

// The main window's events, one handler each: both toolkits route their
// controls' events here and nowhere else.
class MainWindowHandlers {
 public:
  virtual ~MainWindowHandlers() = default;

  virtual void FormCreate() = 0;
  virtual void CheckBox3Click() = 0;  // "detail"
  virtual void CheckBox4Click() = 0;  // "bsmap prim."
  virtual void CheckBox5Click() = 0;  // "bsmap sec."
  virtual void SpeedButton1Click() = 0;  // choose the image file
  virtual void Button1Click() = 0;       // Send
  virtual void Button2Click() = 0;       // Terminate
  virtual void SpeedButton2Click() = 0;  // the log toggle
  virtual void SpeedButton3Click() = 0;  // the information box
  virtual void SpeedButton4Click() = 0;  // the repair box
  // The window is closed: the program ends with it.
  virtual void FormClose() = 0;
};

// What each handler does, on the controls a window maps for it.
class MainWindowRules final : public MainWindowHandlers {
 public:
  MainWindowRules(UploadState& state, MainWindowActions& window) : state_(state), window_(window) {}

  void FormCreate() override;
  void CheckBox3Click() override;
  void CheckBox4Click() override;
  void CheckBox5Click() override;
  void SpeedButton1Click() override;
  void Button1Click() override;
  void Button2Click() override;
  void SpeedButton2Click() override;
  void SpeedButton3Click() override;
  void SpeedButton4Click() override;
  void FormClose() override;

 private:
  void MapKindClicked(MapKind kind);

  UploadState& state_;
  MainWindowActions& window_;
};
