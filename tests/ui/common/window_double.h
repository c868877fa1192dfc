#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/common/main_window_actions.h"

// The main window as its handlers see it, with its controls' values set by
// the test, box answers and file picks from a script, and every step kept
// in order ("progress 1", "box Warning: File is not selected", "start
// worker").
class WindowDouble : public MainWindowActions {
 public:
  std::string file_name;
  std::deque<std::string> picks;  // the file dialog's answers; none left: cancelled
  bool search_every_port = true;
  std::vector<std::string> ports{"COM1", "COM2"};
  int selected_port = -1;
  bool detail = true;
  bool secondary = false;
  bool primary = false;
  std::string log_caption = ">>";
  bool log_shown = false;
  bool primary_test_passes = true;
  std::deque<BoxAnswer> answers;
  std::vector<BoxButtons> box_buttons;  // of each box shown
  std::vector<std::string> steps;
  // What the clicks and the upload's paths do; by default they are only
  // kept as steps.
  std::function<void()> on_terminate, on_send, on_log_toggle, on_start;
  // The primary basemap test's answer; without one, primary_test_passes.
  std::function<bool()> on_primary_test;

  static std::string BoxName(MapKind kind) {
    switch (kind) {
      case MapKind::Detail: return "detail";
      case MapKind::PrimaryBasemap: return "bsmap prim.";
      case MapKind::SecondaryBasemap: break;
    }
    return "bsmap sec.";
  }
  bool& Box(MapKind kind) {
    switch (kind) {
      case MapKind::Detail: return detail;
      case MapKind::PrimaryBasemap: return primary;
      case MapKind::SecondaryBasemap: break;
    }
    return secondary;
  }

  std::string ImageFileName() override {
    steps.push_back("read file name");
    return file_name;
  }
  void SetImageFileName(const std::string& name) override {
    steps.push_back("file name '" + name + "'");
    file_name = name;
  }
  std::string ChooseImageFile() override {
    steps.push_back("file dialog");
    if (picks.empty()) return {};
    std::string pick = picks.front();
    picks.pop_front();
    return pick;
  }
  std::vector<std::string> SearchedPorts() override {
    steps.push_back("read ports");
    return ::SearchedPorts(search_every_port, ports, selected_port);
  }
  bool MapKindChecked(MapKind kind) override {
    steps.push_back("read " + BoxName(kind));
    return Box(kind);
  }
  void SetMapKindChecked(MapKind kind, bool checked) override {
    steps.push_back(BoxName(kind) + (checked ? " on" : " off"));
    Box(kind) = checked;
  }
  std::string LogToggleCaption() override {
    steps.push_back("read toggle");
    return log_caption;
  }
  void SetLogToggleCaption(const std::string& caption) override {
    steps.push_back("toggle " + caption);
    log_caption = caption;
  }
  bool LogWindowVisible() override {
    steps.push_back("read log shown");
    return log_shown;
  }
  void ShowLogWindow() override {
    steps.push_back("show log");
    log_shown = true;
  }
  void HideLogWindow() override {
    steps.push_back("hide log");
    log_shown = false;
  }
  void ShowProgress(int position) override { steps.push_back("progress " + std::to_string(position)); }
  BoxAnswer ShowBox(const std::string& title, const std::string& text, BoxButtons buttons) override {
    steps.push_back("box " + title + ": " + text);
    box_buttons.push_back(buttons);
    if (answers.empty()) return BoxAnswer::Cancel;
    const BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool PrimaryBasemapTest() override {
    steps.push_back("primary test");
    return on_primary_test ? on_primary_test() : primary_test_passes;
  }
  void ClearOpenFailureHint() override { steps.push_back("clear hint"); }
  void ClickTerminate() override {
    steps.push_back("terminate");
    if (on_terminate) on_terminate();
  }
  void ClickSend() override {
    steps.push_back("send");
    if (on_send) on_send();
  }
  void ClickLogToggle() override {
    steps.push_back("click toggle");
    if (on_log_toggle) on_log_toggle();
  }
  void StartWorker() override {
    steps.push_back("start worker");
    if (on_start) on_start();
  }
  void StopWorker() override { steps.push_back("stop worker"); }
};

// Send's last steps once its checks have passed.
inline const std::vector<std::string> kUploadStarted{"terminate", "clear hint", "start worker"};
