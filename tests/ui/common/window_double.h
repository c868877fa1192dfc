#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/common/main_window_actions.h"

// The main window as Send and the repair box see it, with its controls'
// values set by the test, box answers from a script, and every step kept in
// order ("progress 1", "box Warning: File is not selected", "start").
class WindowDouble : public MainWindowActions {
 public:
  std::string file_name;
  bool search_every_port = true;
  std::vector<std::string> ports{"COM1", "COM2"};
  int selected_port = -1;
  bool secondary = false;
  bool primary = false;
  bool primary_test_passes = true;
  std::deque<BoxAnswer> answers;
  std::vector<std::string> steps;
  // What Terminate, Send and the upload's start do; by default they are
  // only kept as steps.
  std::function<void()> on_terminate, on_send, on_start;

  std::string ImageFileName() override {
    steps.push_back("read file name");
    return file_name;
  }
  std::vector<std::string> SearchedPorts() override {
    steps.push_back("read ports");
    return ::SearchedPorts(search_every_port, ports, selected_port);
  }
  bool SecondaryBasemapChecked() override {
    steps.push_back("read bsmap sec.");
    return secondary;
  }
  bool PrimaryBasemapChecked() override {
    steps.push_back("read bsmap prim.");
    return primary;
  }
  void ShowProgress(int position) override { steps.push_back("progress " + std::to_string(position)); }
  BoxAnswer ShowBox(const std::string& title, const std::string& text, BoxButtons /*buttons*/) override {
    steps.push_back("box " + title + ": " + text);
    if (answers.empty()) return BoxAnswer::Cancel;
    const BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool PrimaryBasemapTest() override {
    steps.push_back("primary test");
    return primary_test_passes;
  }
  void ClickTerminate() override {
    steps.push_back("terminate");
    if (on_terminate) on_terminate();
  }
  void ClickSend() override {
    steps.push_back("send");
    if (on_send) on_send();
  }
  void StartUpload() override {
    steps.push_back("start");
    if (on_start) on_start();
  }
};
