/*
 * Checks how a command line becomes either options to run with or a one-line refusal with an exit
 * code, and how upload outcomes map to exit codes. The parsing tests go through Parse, which hands
 * ParseCommandLine a list built like a real argv. They share a fixture that keeps a small image on
 * disk, because parsing also looks at the named file: its size, its kind and whether it can be
 * opened. Accepted input is therefore a matter of disk state as well as of arguments. Cases that
 * rest on file permissions or on exclusive opens are built per platform.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <filesystem>
#include <fstream>

#include "cli/cli_options.h"
#include "cli/exit_status.h"

namespace {

// Takes args by value so that the program name can go in front as argv[0]. The pointers are
// collected only after that insert, which may move the strings, and they stay valid just until
// this function returns. The array has no closing null pointer, so the count passed along is what
// bounds it.
CliParse Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "gpsupload-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Gives each test a fresh, readable, non-empty image, so that a refusal comes from what the test
// itself changes.
class CliOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side from writing or removing each
    // other's image.
    image_ = ::testing::TempDir() + "/cli_image_" + std::to_string(getpid()) + ".img";
    // The temporary stream closes at the end of the statement, so the three bytes are on disk
    // before any test parses the name.
    std::ofstream(image_) << "map";
  }
  void TearDown() override { std::filesystem::remove(image_); }
  std::string image_;
};

// One name per --port: the image file after the last one stays the file.
TEST_F(CliOptionsTest, EachPortGivenIsOneUpload) {
  const CliParse parse =
      Parse({"--port", "/dev/ttyUSB0", "--port", "rfc2217://pi:3333", "--json", image_});
  ASSERT_EQ(parse.result, CliParse::Result::Run) << parse.message;
  EXPECT_EQ(parse.options.port_names, (std::vector<std::string>{"/dev/ttyUSB0", "rfc2217://pi:3333"}));
  EXPECT_EQ(parse.options.file, image_);
  EXPECT_TRUE(parse.options.json);

  // A single --port lands in port and leaves port_names empty; only a repeated --port fills the
  // list. Code that reads the options has to look at both.
  const CliParse one = Parse({"--port", "/dev/ttyUSB0", image_});
  ASSERT_EQ(one.result, CliParse::Result::Run) << one.message;
  EXPECT_EQ(one.options.port, "/dev/ttyUSB0");
  EXPECT_TRUE(one.options.port_names.empty());
  EXPECT_FALSE(one.options.json);

  const CliParse all = Parse({"--port", "all", "--ports", "COM1,COM2", image_});
  ASSERT_EQ(all.result, CliParse::Result::Run) << all.message;
  EXPECT_EQ(all.options.port, "all");
}

TEST_F(CliOptionsTest, DefaultsAreThoseOfTheWindow) {
  const CliParse parse = Parse({image_});
  ASSERT_EQ(parse.result, CliParse::Result::Run) << parse.message;
  EXPECT_EQ(parse.options.file, image_);
  EXPECT_EQ(parse.options.port, "auto");
  EXPECT_EQ(parse.options.rate, "auto");
  EXPECT_EQ(parse.options.kind, "detail");
  EXPECT_FALSE(parse.options.legacy);
  EXPECT_FALSE(parse.options.repair);
  // An optional keeps "no --ports given" apart from a list that was given.
  EXPECT_FALSE(parse.options.ports.has_value());
  EXPECT_FALSE(parse.options.verbose);
}

TEST_F(CliOptionsTest, EveryOptionIsTaken) {
  // The lone "-" after --trace must be taken as its value, not as an option or as the image file.
  const CliParse parse = Parse({"--port", "/dev/ttyUSB0", "--rate", "9600", "--kind", "primary",
                                "--legacy", "--repair", "--yes", "--ports", "COM1,/tmp/gps",
                                "--verbose", "--trace", "-", "--log", "/tmp/upload.log", image_});
  ASSERT_EQ(parse.result, CliParse::Result::Run) << parse.message;
  const CliOptions& o = parse.options;
  EXPECT_EQ(o.port, "/dev/ttyUSB0");
  EXPECT_EQ(o.rate, "9600");
  EXPECT_EQ(o.kind, "primary");
  EXPECT_TRUE(o.legacy && o.repair && o.yes && o.verbose);
  EXPECT_EQ(o.ports, (std::vector<std::string>{"COM1", "/tmp/gps"}));
  EXPECT_EQ(o.trace, "-");
  EXPECT_EQ(o.log, "/tmp/upload.log");
  EXPECT_TRUE(Parse({"-v", image_}).options.verbose);
  EXPECT_TRUE(Parse({"--quiet", image_}).options.quiet);
}

TEST_F(CliOptionsTest, ListingPortsNeedsNoFileAndTakesTheShortVerbose) {
  const CliParse parse = Parse({"--list-ports", "-v"});
  ASSERT_EQ(parse.result, CliParse::Result::Run) << parse.message;
  EXPECT_TRUE(parse.options.list_ports);
  EXPECT_TRUE(parse.options.verbose);
  // A listing touches no port: a raw TCP port is listed like any other.
  EXPECT_EQ(Parse({"--list-ports", "--ports", "COM1,socket://pi:4000"}).result, CliParse::Result::Run);
}

TEST_F(CliOptionsTest, PortListItemsLoseTheBlanksAroundThem) {
  // Only the blanks around an item go: the one inside "/tmp/my gps" stays, and the item that is
  // nothing but a blank is dropped, so four items give three names.
  const CliParse parse = Parse({"--ports", " COM1 ,\t/tmp/my gps , ,COM3", image_});
  ASSERT_EQ(parse.result, CliParse::Result::Run) << parse.message;
  EXPECT_EQ(parse.options.ports, (std::vector<std::string>{"COM1", "/tmp/my gps", "COM3"}));
}

TEST_F(CliOptionsTest, BadInputIsRefusedWithOneLineAndTheUsageCode) {
  const std::string dir = ::testing::TempDir();
  // The system's words for a missing file, and a device that names no file.
#ifdef _WIN32
  const std::string missing_says = image_ + ".missing: ";
  const std::string device = "NUL";
#else
  const std::string missing_says = "No such file or directory";
  const std::string device = "/dev/null";
#endif
  // An empty image would replace the receiver's map with nothing.
  const std::string empty = image_ + ".empty";
  // Braces matter here: with parentheses the line would declare a variable called empty instead of
  // creating the file. The temporary opens the file and closes it again, leaving it at zero bytes.
  std::ofstream{empty};
  // says is a fragment that must occur somewhere in the message, so the wording around it is free
  // to change.
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Rows about options also name the valid image_, so the refusal can't come from a missing file.
  const std::vector<Case> cases = {
      {{"--frobnicate", image_}, "frobnicate"},
      {{empty}, empty + ": the file is empty"},
      {{"--kind", "topo", image_}, "topo"},
      {{"--rate", "fast", image_}, "'fast'"},
      {{"--rate", "-4800", image_}, "rate"},
      {{"--rate", "0", image_}, "rate"},
      {{"--rate", "14400", image_}, "'14400'"},  // no such line speed here
      {{"--rate", "48", image_}, "'48'"},        // not a shorthand for 4800
      {{"--rate", "0004800", image_}, "'0004800'"},  // the log would say "Test 0004800"
      {{"--rate", "+4800", image_}, "'+4800'"},
      {{"--quiet", "--verbose", image_}, "--quiet and --verbose"},
      {{image_ + ".missing"}, missing_says},
      {{dir}, "is a directory"},
      {{device}, "not a regular file"},
      {{}, "no image file"},
      {{"--repair", image_}, "--repair needs the port"},
      {{"--legacy", image_}, "--legacy"},
      {{"--ports", ",,", image_}, "--ports"},
      {{"--ports", "", image_}, "--ports"},
      {{"--ports", " , ", image_}, "--ports"},
      {{"--port", "rfc2217://pi", image_}, "rfc2217://HOST:PORT or socket://HOST:PORT"},
      {{"--port", "rfc2217://::1:3333", image_}, "IPv6 address in brackets"},
      {{"--ports", "COM1,socket://pi:99999", image_}, "--ports socket://pi:99999"},
      // No line control: neither a search nor the switch to 115200 would
      // reach the far line.
      {{"--port", "socket://pi:4000", image_}, "socket://pi:4000 is a raw TCP port"},
      {{"--port", "socket://pi:4000", "--rate", "4800", image_}, "raw TCP port"},
      {{"--ports", "COM1,socket://pi:4000", image_}, "socket://pi:4000 is a raw TCP port"},
      // Several uploads: each port once, and auto or all alone.
      {{"--port", "COM1", "--port", "COM1", image_}, "--port COM1 is given twice"},
      {{"--port", "COM1", "--port", "all", image_}, "--port all stands alone"},
      {{"--port", "auto", "--port", "COM2", image_}, "--port auto stands alone"},
      {{"--port", "all", "--repair", image_}, "--repair needs the ports named"},
      {{"--port", "COM1", "--port", "socket://pi:4000", image_}, "socket://pi:4000 is a raw TCP port"},
      {{"--port", "all", "--ports", "COM1,socket://pi:4000", image_}, "socket://pi:4000 is a raw TCP port"},
      {{"--port", "COM1", "--port", "rfc2217://pi", image_}, "rfc2217://HOST:PORT or socket://HOST:PORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const CliParse parse = Parse(c.args);
    EXPECT_EQ(parse.result, CliParse::Result::Exit);
    EXPECT_EQ(parse.exit_code, exit_status::kUsage);
    EXPECT_NE(parse.message.find(c.says), std::string::npos) << parse.message;
    EXPECT_EQ(parse.message.find('\n'), std::string::npos) << parse.message;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(parse.message.rfind("gpsupload-cli: ", 0), 0u) << parse.message;
  }
  // TearDown removes image_ alone. The loop above uses EXPECT, which doesn't leave the function on
  // failure, so this line is still reached.
  std::filesystem::remove(empty);
}

TEST_F(CliOptionsTest, NetworkPortsAreTaken) {
  const std::vector<std::vector<std::string>> accepted = {
      {"--port", "rfc2217://pi:3333", image_},
      {"--port", "rfc2217://[fe80::1%eth0]:3333", "--rate", "9600", image_},
      {"--ports", "COM1, rfc2217://192.168.1.20:4001", image_},
      // The repair path changes no rate: a raw TCP port can carry it.
      {"--repair", "--port", "socket://pi:4000", image_},
      // The named port is the only one the search tries.
      {"--port", "rfc2217://pi:3333", "--ports", "socket://pi:4000", image_},
  };
  for (const auto& args : accepted) {
    const CliParse parse = Parse(args);
    // Each row holds at least three arguments, so args[1] exists.
    EXPECT_EQ(parse.result, CliParse::Result::Run) << args[1] << ": " << parse.message;
  }
}

#ifndef _WIN32
TEST_F(CliOptionsTest, AnUnreadableFileIsRefused) {
  chmod(image_.c_str(), 0);
  // Root reads any file: the check runs in a child that has given up its
  // privileges, so it runs the same for every user (CI runs as root).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups go first and the user last: once the process has given up user 0 it may no longer
    // change its groups. For an ordinary user the first condition is false and nothing is dropped.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(3);
    }
    const CliParse parse = Parse({image_});
    const bool refused = parse.exit_code == exit_status::kUsage &&
                         parse.message.find("Permission denied") != std::string::npos;
    // _exit ends the child without running the exit handlers or flushing the buffers it copied
    // from the test process. The status carries the verdict: 0 refused, 1 not refused, 3
    // privileges kept.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status means something only when the child ended by itself rather than by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unreadable file was not refused";
}
#endif

#ifdef _WIN32
TEST_F(CliOptionsTest, AFileAnotherProgramHoldsForItselfIsRefused) {
  // A share mode of 0 makes other attempts to open the file fail until this handle is closed.
  const HANDLE held = CreateFileA(image_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const CliParse parse = Parse({image_});
  // Closed ahead of the checks, so the last Parse finds the same file free and accepts it, which
  // ties the refusal to the open handle.
  CloseHandle(held);
  EXPECT_EQ(parse.exit_code, exit_status::kUsage);
  EXPECT_EQ(parse.message.rfind("gpsupload-cli: " + image_ + ": ", 0), 0u) << parse.message;
  EXPECT_EQ(Parse({image_}).result, CliParse::Result::Run);
}
#endif

TEST_F(CliOptionsTest, AFileNamedOutsideAsciiIsTaken) {
  const std::string name = ::testing::TempDir() + "/\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0-\xC3\xBC.img";
  // Built from a u8string so that the bytes are read as UTF-8; on Windows a plain char string
  // would go through the active code page. Parse gets the same bytes as an ordinary string.
  const std::filesystem::path path(std::u8string(name.begin(), name.end()));
  std::ofstream(path, std::ios::binary) << "a map";
  const CliParse parse = Parse({name});
  // Removed before the ASSERT, which would leave the function and the file behind on failure.
  std::filesystem::remove(path);
  ASSERT_EQ(parse.result, CliParse::Result::Run) << parse.message;
  EXPECT_EQ(parse.options.file, name);
  EXPECT_EQ(parse.options.file_size, 5u);
}

TEST_F(CliOptionsTest, AnImageOfFourGibibytesIsRefusedBeforeAnyPortIsTouched) {
  // Sparse: no disk space is used.
  std::filesystem::resize_file(image_, 4294967296ULL);
  const CliParse parse = Parse({"--port", "/dev/ttyUSB0", image_});
  EXPECT_EQ(parse.result, CliParse::Result::Exit);
  EXPECT_EQ(parse.exit_code, exit_status::kUsage);
  EXPECT_NE(parse.message.find("4 GiB or more"), std::string::npos) << parse.message;

  // One byte less than 4 * 1024 * 1024 * 1024, the largest size an unsigned 32-bit number holds,
  // is still accepted, so the limit is pinned from both sides.
  std::filesystem::resize_file(image_, 4294967295ULL);
  EXPECT_EQ(Parse({"--port", "/dev/ttyUSB0", image_}).result, CliParse::Result::Run);
}

TEST_F(CliOptionsTest, HelpAndVersionExitCleanlyAndHelpListsTheExitCodes) {
  const CliParse help = Parse({"--help"});
  // Help shares the Exit result with refusals; the exit code 0 tells them apart.
  EXPECT_EQ(help.result, CliParse::Result::Exit);
  EXPECT_EQ(help.exit_code, 0);
  for (const char* text : {"--port", "--trace", "--repair", "130", "did not confirm the final frame",
                           "  9    every upload transmitted, but the --log or --trace file could not be written"}) {
    EXPECT_NE(help.message.find(text), std::string::npos) << text;
  }
  const CliParse version = Parse({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_NE(version.message.find("gpsupload-cli"), std::string::npos);
}

// The codes are written as plain numbers, so renumbering a constant fails here. A new outcome is
// covered only once it has a row.
TEST(ExitStatus, EachOutcomeHasItsOwnCode) {
  const std::vector<std::pair<UploadOutcome, int>> table = {
      {UploadOutcome::Transmitted, 0},  {UploadOutcome::NoReceiver, 3},
      {UploadOutcome::NoUploadMode, 4}, {UploadOutcome::ErrorReply, 5},
      {UploadOutcome::FileError, 6},    {UploadOutcome::NoFinalReply, 7},
      {UploadOutcome::Terminated, 130},
  };
  for (const auto& [outcome, code] : table) EXPECT_EQ(ExitStatusFor(outcome), code);
}

}  // namespace
