#include "cli/output/output_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli/exit_status.h"
#include "cli/platform.h"

bool OpenOutputFile(const std::string& name, const char* what, std::FILE*& file) {
  if (name.empty()) return true;
  if (name == "-") {
    file = stderr;
    return true;
  }
  file = OpenForWriting(name);
  if (file != nullptr) return true;
  std::perror(("gpsupload-cli: cannot write the " + std::string(what) + " to " + name).c_str());
  return false;
}

void CloseOutputFile(std::FILE* file) {
  if (file != nullptr && file != stderr) std::fclose(file);
}

bool FinishOutputFile(std::FILE* file, const std::string& name, const char* what) {
  if (file == nullptr) return true;
  // A write that failed during the run leaves the stream's error mark; its
  // reason is known only when the last flush or the close fails too.
  bool failed = std::ferror(file) != 0;
  int error_number = 0;
  if (std::fflush(file) != 0) {
    failed = true;
    error_number = errno;
  }
  if (file != stderr && std::fclose(file) != 0) {
    failed = true;
    if (error_number == 0) error_number = errno;
  }
  if (!failed) return true;
  std::fprintf(stderr, "gpsupload-cli: the %s could not be written to %s%s%s\n", what, name.c_str(),
               error_number != 0 ? ": " : "", error_number != 0 ? std::strerror(error_number) : "");
  return false;
}

int ExitStatusWithOutput(int upload_exit_status, bool output_written) {
  if (upload_exit_status == exit_status::kTransmitted && !output_written) {
    return exit_status::kOutputNotWritten;
  }
  return upload_exit_status;
}

void FinishOutput(OutputThread& console_thread, std::optional<OutputThread>& log_thread,
                  Interrupts& interrupts, int exit_code, const std::function<void()>& after_log) {
  std::thread finisher([&] {
    // Without lines that wait for the log, the console is not held up by a
    // slow log.
    if (!after_log) console_thread.Finish();
    if (log_thread) log_thread->Finish();
    if (after_log) {
      after_log();
      console_thread.Finish();
    }
    interrupts.Post(Interrupts::Event::OutputOut);
  });
  Interrupts::Event event;
  do {
    event = interrupts.Wait();
  } while (event == Interrupts::Event::UploadOver);
  if (event != Interrupts::Event::OutputOut) std::_Exit(exit_code);
  finisher.join();
}
