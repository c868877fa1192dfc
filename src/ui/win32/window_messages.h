#pragma once

#include <windows.h>

#include <string>
#include <variant>

#include "domain/upload_event.h"

// What reaches the main window's thread as posted messages: the upload's
// feedback in call order, and the choices the worker makes in the lists.
// Nothing that posts them waits for the window.

// lParam owns a heap FeedbackItem, which the window deletes.
inline constexpr UINT kFeedbackMessage = WM_APP + 1;
// wParam: the list (a ChoiceList), lParam: the index chosen.
inline constexpr UINT kChooseMessage = WM_APP + 2;

struct LogLineItem {
  std::string text;
};
struct ReplaceLogLineItem {
  std::string text;
};
struct StatusItem {
  std::string text;
};
struct ProgressItem {
  int position = 0;
};
using FeedbackItem = std::variant<LogLineItem, ReplaceLogLineItem, StatusItem, ProgressItem, UploadEvent>;
