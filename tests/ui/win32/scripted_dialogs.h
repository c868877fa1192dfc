#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "serial/win32/win32_text.h"
#include "ui/win32/file_chooser.h"
#include "ui/win32/message_boxes.h"

// The message boxes as a user answers them: an OK box needs no answer; a
// box with Cancel takes the next one scripted, and with none left it is
// closed (Cancel). Each box shown is kept as "title: text".
class ScriptedMessageBoxes : public MessageBoxes {
 public:
  BoxAnswer Show(const std::wstring& title, const std::wstring& text, BoxButtons buttons) override {
    shown.push_back(Utf8FromWide(title) + ": " + Utf8FromWide(text));
    if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
    if (answers.empty()) return BoxAnswer::Cancel;
    const BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<BoxAnswer> answers;
  std::vector<std::string> shown;
};

// The file dialog's picks in turn; none left: cancelled.
class ScriptedFileChooser : public FileChooser {
 public:
  std::wstring ChooseOpenFile(HWND /*owner*/) override {
    if (picks.empty()) return {};
    std::wstring pick = picks.front();
    picks.pop_front();
    return pick;
  }
  std::deque<std::wstring> picks;
};
