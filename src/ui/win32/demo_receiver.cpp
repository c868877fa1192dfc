/*
 * Launches the simulator as a child process, learns its port from the first line it prints, and
 * prepares a sample image for it. Start works in stages: find the program, make a temporary folder
 * and the image, start the child inside a job, read the port. From then on a thread is the pipe's
 * reader and copies what follows to this program's standard output. Each stage leaves what it
 * acquired in the members, so the destructor can undo a Start that stopped halfway.
 */
#include "ui/win32/demo_receiver.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "serial/win32/win32_text.h"
#include "ui/common/demo.h"

namespace {

constexpr DWORD kStartTimeoutMs = 10000;
constexpr DWORD kEndTimeoutMs = 3000;

// A return equal to the buffer size means the name was cut off, so the buffer doubles, from 260 to
// 520 and so on, until the name fits with room to spare. A failed call gives an empty path, which
// Start reports as a missing simulator.
std::filesystem::path ProgramFolder() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return std::filesystem::path(std::wstring(name.data(), length)).parent_path();
    name.resize(name.size() * 2);
  }
}

// A command line that hands each word over as it is (CommandLineToArgvW's
// quoting); the simulator's words have no quotes or trailing backslashes.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::string& argument : arguments) line += L" " + WideFromUtf8(argument);
  return line;
}

// The handle must be inheritable, or the child could not use it as a standard stream. A failed
// open gives INVALID_HANDLE_VALUE, not null.
HANDLE InheritableNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// Our own standard error for the child to inherit, or NUL when we have none
// (a program started from the desktop).
HANDLE InheritableErrorOutput() {
  const HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE copy = nullptr;
  // The duplicate is inheritable even where our own handle is not, and the caller can close it
  // without closing our standard error.
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return copy;
  }
  return InheritableNul(GENERIC_WRITE);
}

// Takes both of Win32's values for no handle: CreateFileW fails with INVALID_HANDLE_VALUE, while
// unset members are null. The handle ends as null, so a second call does nothing.
void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

bool DemoReceiver::Start(std::string* error) {
  const std::filesystem::path folder = ProgramFolder();
  const std::filesystem::path program = folder / L"gpsupload-sim.exe";
  std::error_code failed;
  if (folder.empty() || !std::filesystem::is_regular_file(program, failed)) {
    *error = "the receiver simulator gpsupload-sim.exe was not found next to this program (" +
             Utf8FromWide(program.wstring()) + ")";
    return false;
  }
  const std::filesystem::path temp = std::filesystem::temp_directory_path(failed);
  // A folder that already exists makes create_directory return false without an error, so the next
  // number is tried: process 4242 goes from gpsupload-demo-4242-0 to gpsupload-demo-4242-1. A real
  // error ends the loop at once. Only a folder made here goes into dir_, because the destructor
  // deletes that one with all it holds.
  for (unsigned attempt = 0; !failed && dir_.empty() && attempt < 100; ++attempt) {
    const std::filesystem::path dir =
        temp / (L"gpsupload-demo-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt));
    if (std::filesystem::create_directory(dir, failed)) dir_ = dir;
  }
  if (dir_.empty()) {
    *error = "cannot make a temporary folder for the sample image";
    return false;
  }
  image_path_ = dir_ / kDemoImageName;
  const std::string bytes = DemoImageBytes();
  std::ofstream image(image_path_, std::ios::binary);
  image.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check: buffered bytes may reach the disk only now, and a failure to write
  // them shows in the stream's state.
  image.close();
  if (!image) {
    *error = "cannot write the sample image " + Utf8FromWide(image_path_.wstring());
    return false;
  }
  return StartSimulator(program.wstring(), error) && ReadPort(error);
}

bool DemoReceiver::StartSimulator(const std::wstring& program, std::string* error) {
  // The job ends the simulator when its last handle closes: ours, closed by
  // this object or by the system when this program ends in any way.
  job_ = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job_ == nullptr ||
      !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    *error = "cannot make a job for the simulator: " + SystemErrorText(GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE child_output = nullptr;
  // Both ends are made inheritable, then ours is taken back, so that the child receives only the
  // end it writes to.
  if (!CreatePipe(&output_, &child_output, &inherit, 0) || !SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0)) {
    *error = "cannot make a pipe for the simulator: " + SystemErrorText(GetLastError());
    CloseIfOpen(child_output);
    return false;
  }
  HANDLE child_input = InheritableNul(GENERIC_READ);
  HANDLE child_error = InheritableErrorOutput();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = child_error;
  PROCESS_INFORMATION started{};
  // A named, writable string, because CreateProcessW may change the command line buffer it is
  // given.
  std::wstring command = CommandLine(program, DemoSimulatorArguments(DemoLink::Network));
  // Suspended until it is in the job: it cannot outlive us even for a moment.
  const BOOL created = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &started);
  // Saved at once, since closing the handles below can overwrite the last error.
  const DWORD create_error = GetLastError();
  // Our copy of the writing end has to go: the pipe counts as broken only when every writing
  // handle is closed, and both reading loops take that as the sign that the simulator ended.
  CloseIfOpen(child_output);
  CloseIfOpen(child_input);
  CloseIfOpen(child_error);
  if (!created) {
    *error = "cannot start " + Utf8FromWide(program) + ": " + SystemErrorText(create_error);
    return false;
  }
  process_ = started.hProcess;
  if (!AssignProcessToJobObject(job_, process_)) {
    *error = "cannot put the simulator in its job: " + SystemErrorText(GetLastError());
    // Outside the job the suspended process would not be ended by the job's closing, so it is
    // ended here directly. Its handle stays in process_ for the destructor.
    TerminateProcess(process_, 1);
    CloseHandle(started.hThread);
    return false;
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  return true;
}

bool DemoReceiver::ReadPort(std::string* error) {
  // Its first line of output names the port. Polled, so that a simulator
  // that says nothing cannot hold the window up past the time-out.
  std::string said;
  const ULONGLONG deadline = GetTickCount64() + kStartTimeoutMs;
  size_t line_end = std::string::npos;
  while ((line_end = said.find('\n')) == std::string::npos) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &waiting, nullptr)) break;  // it ended
    if (waiting > 0) {
      // Asks for just the bytes already waiting, so ReadFile returns without blocking.
      std::string chunk(waiting, '\0');
      DWORD read = 0;
      if (!ReadFile(output_, chunk.data(), waiting, &read, nullptr)) break;
      said.append(chunk.data(), read);
      continue;
    }
    if (GetTickCount64() >= deadline) break;
    Sleep(10);
  }
  if (line_end != std::string::npos) port_ = DemoPortFromLine(said.substr(0, line_end));
  if (port_.empty()) {
    *error = "the simulator did not name its port" + (said.empty() ? std::string() : ": " + said);
    return false;
  }
  // The read may have gone past the first line, and the thread must print that rest first. With
  // "abc\nde" read, line_end is 3: DemoPortFromLine gets "abc" and the thread "de". If the newline
  // came last, the rest is simply empty.
  forward_ = std::thread([this, rest = said.substr(line_end + 1)] { ForwardOutput(rest); });
  return true;
}

void DemoReceiver::ForwardOutput(std::string already_read) {
  const HANDLE own = GetStdHandle(STD_OUTPUT_HANDLE);
  // Without a standard output the loop still reads and drops the data; a full pipe would otherwise
  // block the simulator in its writes.
  const bool have_output = own != nullptr && own != INVALID_HANDLE_VALUE;
  std::string chunk = std::move(already_read);
  // Polled, as the first line is: it ends when the simulator ends (its end
  // of the pipe closes with it) or when this object goes, whichever first.
  for (;;) {
    if (have_output && !chunk.empty()) {
      DWORD written = 0;
      WriteFile(own, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
    }
    chunk.clear();
    DWORD waiting = 0;
    if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &waiting, nullptr)) return;
    if (waiting == 0) {
      // Looked at only when the pipe is empty, so output that is already waiting is passed on
      // before the thread leaves.
      if (ending_.load()) return;
      Sleep(50);
      continue;
    }
    chunk.resize(waiting);
    DWORD read = 0;
    if (!ReadFile(output_, chunk.data(), waiting, &read, nullptr)) return;
    chunk.resize(read);
  }
}

DemoReceiver::~DemoReceiver() {
  // The flag is set before the join below, so the thread ends even if the pipe never breaks.
  ending_.store(true);
  if (job_ != nullptr) TerminateJobObject(job_, 0);
  // Ending a job does not wait for its processes to be gone, so this does, for at most three
  // seconds.
  if (process_ != nullptr) WaitForSingleObject(process_, kEndTimeoutMs);
  // Joined before output_ is closed, as the thread reads from that handle until it returns.
  if (forward_.joinable()) forward_.join();
  CloseIfOpen(output_);
  CloseIfOpen(process_);
  CloseIfOpen(job_);
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}
