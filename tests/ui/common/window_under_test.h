#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domain/upload_event.h"
#include "ui/common/main_window_actions.h"
#include "ui/common/main_window_handlers.h"

// Keeps the name of every handler an event reached, in order.
class RecordingHandlers : public MainWindowHandlers {
 public:
  std::vector<std::string> calls;

  void FormCreate() override { calls.push_back("FormCreate"); }
  void CheckBox3Click() override { calls.push_back("CheckBox3Click"); }
  void CheckBox4Click() override { calls.push_back("CheckBox4Click"); }
  void CheckBox5Click() override { calls.push_back("CheckBox5Click"); }
  void SpeedButton1Click() override { calls.push_back("SpeedButton1Click"); }
  void Button1Click() override { calls.push_back("Button1Click"); }
  void Button2Click() override { calls.push_back("Button2Click"); }
  void SpeedButton2Click() override { calls.push_back("SpeedButton2Click"); }
  void SpeedButton3Click() override { calls.push_back("SpeedButton3Click"); }
  void SpeedButton4Click() override { calls.push_back("SpeedButton4Click"); }
  void FormClose() override { calls.push_back("FormClose"); }
};

// One toolkit's three windows as the shared tables drive them, made as the
// program makes them without a port given, with scripted message boxes and
// file dialog and a recorder in place of the upload's start and stop paths.
// Controls go by the names both windows' forms give them ("Button1",
// "CheckBox4", "StatusBar1", the open-failure hint "OpenFailureHint"); the
// dialog's by "Form3." and theirs ("Form3.Button1"); the windows themselves
// by "Form1", "Form2" and "Form3".
class WindowUnderTest {
 public:
  virtual ~WindowUnderTest() = default;

  // What the window's handlers act on, called directly.
  virtual MainWindowActions& Actions() = 0;
  // From now on the main window's events reach `handlers` in place of its rules.
  virtual void RouteEventsTo(MainWindowHandlers& handlers) = 0;

  // A user's click, delivered as the toolkit delivers one.
  virtual void Click(const std::string& control) = 0;
  // The window closed by its close button.
  virtual void Close(const std::string& window) = 0;
  virtual bool Checked(const std::string& control) = 0;
  // Set without an event, as a program would.
  virtual void SetChecked(const std::string& control, bool on) = 0;
  // A control's caption or content; a window's title.
  virtual std::string Text(const std::string& control) = 0;
  // Typed into a field (a list's own field too) key by key, over its
  // whole text.
  virtual void Type(const std::string& control, const std::string& text) = 0;
  virtual std::vector<std::string> Items(const std::string& list) = 0;
  // The item selected, -1 for none; and a user's choice of one.
  virtual int Selected(const std::string& list) = 0;
  virtual void Select(const std::string& list, int index) = 0;
  // On the screen now: a window or a control.
  virtual bool Visible(const std::string& name) = 0;
  // Once what the worker's feedback posted has been shown.
  virtual int Progress() = 0;
  // A port that did not open, told as the worker tells it.
  virtual void ReportOpenFailure(const PortOpenFailed& failure) = 0;

  // "title: text" of each box shown since the last call.
  virtual std::vector<std::string> TakeBoxes() = 0;
  // The answer of the next box with a Cancel; an OK box needs none.
  virtual void AnswerNextBox(BoxAnswer answer) = 0;
  // The file dialog's next pick; none scripted: cancelled.
  virtual void PickNextFile(const std::string& name) = 0;
  // "start" and "stop" for each use of the upload's paths since the last call.
  virtual std::vector<std::string> TakeUploadCalls() = 0;
  // The primary basemap dialog's stored answer.
  virtual uint8_t PrimaryConfirm() = 0;
  virtual void SetPrimaryConfirm(uint8_t answer) = 0;
};

using MakeWindowUnderTest = std::function<std::unique_ptr<WindowUnderTest>()>;

// The tables both windows are held to, each row on a window of its own;
// each returns the rows that failed, with what was found. What the windows
// show at program start:
std::vector<std::string> CheckStartValues(const MakeWindowUnderTest& make);
// Which handler each control's event reaches:
std::vector<std::string> CheckWhichControlCallsWhat(const MakeWindowUnderTest& make);
// Which control each of the handlers' actions reads or changes:
std::vector<std::string> CheckWhatEachActionTouches(const MakeWindowUnderTest& make);
