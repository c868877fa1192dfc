#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "cli/interrupts.h"
#include "cli/output/output_thread.h"
#include "cli/output/terminal_output.h"

// The trace and log files of a run: opened before any port, checked for
// what could not be written after the upload.

// Opens a file for the trace or the log: standard error for "-", nothing
// for an empty name. False, with the reason printed, when it cannot be
// written.
bool OpenOutputFile(const std::string& name, const char* what, std::FILE*& file);

// Closes a file of OpenOutputFile without a word (a run refused before it
// wrote anything).
void CloseOutputFile(std::FILE* file);

// Closes a trace or log file that the upload has written, and says so
// (naming the file) when any of it could not be written. False then.
bool FinishOutputFile(std::FILE* file, const std::string& name, const char* what);

// The run's exit status once its files are closed: a good upload with a
// lost record is not a clean run; an upload's own failure says more and
// stays.
int ExitStatusWithOutput(int upload_exit_status, bool output_written);

// The log file's lines on a thread of their own, when there is a log file:
// a slow file never holds up the upload.
struct LogOutput {
  explicit LogOutput(std::FILE* file) {
    if (file == nullptr) return;
    sink.emplace(file, false);
    thread.emplace(*sink);
  }
  OutputThread* Thread() { return thread ? &*thread : nullptr; }

  std::optional<TerminalOutput> sink;
  std::optional<OutputThread> thread;
};

// Writes out what still waits for the console and the log. The output may
// be stalled (a pipe nobody reads, a paused terminal): it finishes on a
// thread of its own, and a Ctrl-C meanwhile ends the program at once, with
// the upload's own status. `after_log` runs once the log is out and before
// the console's last lines go: the place for lines that depend on whether
// the log could be written.
void FinishOutput(OutputThread& console_thread, std::optional<OutputThread>& log_thread,
                  Interrupts& interrupts, int exit_code, const std::function<void()>& after_log = {});
