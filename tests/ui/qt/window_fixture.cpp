/*
 * Answers the windows' questions from queues and records what they asked for, then builds the
 * windows on top of that. A test fills the queues, acts on the windows and reads the records
 * afterwards. Answers and picks are taken from the front, in the order they were added.
 */
#include "window_fixture.h"

#include <QProgressBar>
#include <QStatusBar>

BoxAnswer ScriptedMessageBoxes::Show(const QString& title, const QString& text,
                                     BoxButtons buttons) {
  shown.push_back({title, text, buttons});
  // An OK-only box returns before the script is looked at, so it uses up no answer queued for a
  // later question.
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;  // nothing to choose
  if (answers.empty()) {
    unscripted = true;
    return BoxAnswer::Cancel;
  }
  const BoxAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

QStringList ScriptedMessageBoxes::Summary() const {
  QStringList summary;
  for (const Shown& box : shown) summary << box.title + QStringLiteral(": ") + box.text;
  return summary;
}

QString ScriptedFileChooser::ChooseOpenFile(QWidget*) {
  ++asked;
  // With no pick left the name is empty, which counts as a cancel.
  if (picks.empty()) return {};
  QString pick = picks.front();
  picks.pop_front();
  return pick;
}

void RecordingUploadPaths::StartUpload() {
  // Recorded before the hook runs, so the hook already finds this start in the list.
  calls << QStringLiteral("start");
  if (on_start) on_start();
}

void RecordingUploadPaths::StopUpload() {
  calls << QStringLiteral("stop");
  if (on_stop) on_stop();
}

WindowFixture::WindowFixture(const QStringList& given_ports) {
  // What the main window's and the dialog's creation must reset.
  state.UploadIdle = false;
  windows = std::make_unique<DesktopWindows>(
      DesktopServices{state, uploads, feedback, settings, boxes, files}, given_ports,
      devices.Root().string());
}

QStringList WindowFixture::Log() {
  QStringList lines;
  for (int i = 0; i < Form2().LogLineCount(); ++i) lines << Form2().LogLineText(i);
  return lines;
}

QString WindowFixture::Status() { return Form1().StatusLine()->currentMessage(); }

int WindowFixture::Progress() { return Form1().Progress()->value(); }
