#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run_refusals.h"
#include "upload/port_checks.h"

namespace {

class RunRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/gpsupload-refusals-XXXXXX";
    dir_ = mkdtemp(dir_template);
    std::ofstream(Path("map.img")) << "map";
    std::ofstream(Path("other.img")) << "other";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// Whatever name reaches the image file, writing a trace or log there would
// replace the map the receiver gets with text; two outputs in one file would
// overwrite each other. Both are refused before anything is written.
TEST_F(RunRefusals, AnOutputThatIsTheImageOrAnotherOutputIsRefused) {
  std::filesystem::create_hard_link(Path("map.img"), Path("hard"));
  std::filesystem::create_symlink(Path("map.img"), Path("soft"));
  std::filesystem::create_directory(Path("sub"));
  struct Case {
    std::vector<OutputFile> outputs;
    std::string refusal;  // empty: taken
  };
  const std::string image = Path("map.img");
  const Case cases[] = {
      {{{"trace", image}}, "the trace file " + image + " is the image file " + image +
                               ": writing it would destroy the map; name another file"},
      {{{"log", dir_ + "//sub/../map.img"}}, "the log file " + dir_ + "//sub/../map.img is the image file " +
                                                 image + ": writing it would destroy the map; name another file"},
      {{{"trace", Path("hard")}}, "the trace file " + Path("hard") + " is the image file " + image +
                                      ": writing it would destroy the map; name another file"},
      {{{"trace", Path("soft")}}, "the trace file " + Path("soft") + " is the image file " + image +
                                      ": writing it would destroy the map; name another file"},
      {{{"log", Path("new.log")}, {"trace", Path("sub/../new.log")}},
       "the log file " + Path("new.log") + " and the trace file " + Path("sub/../new.log") +
           " are one file: each needs a file of its own"},
      {{{"log", Path("other.img")}, {"trace", Path("other.img")}},
       "the log file " + Path("other.img") + " and the trace file " + Path("other.img") +
           " are one file: each needs a file of its own"},
      {{{"log", Path("new.log")}, {"trace", Path("new.trace")}, {"trace", Path("other.img")}}, ""},
      {{{"log", "-"}, {"trace", "-"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputs.front().name);
    EXPECT_EQ(OutputFileRefusal(image, c.outputs, {}), c.refusal);
  }
  // Nothing was written by looking.
  std::ifstream in(image);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "map");
}

// A trace or log on the receiver's own device would put text on its line
// between the frames: refused by the port's link or by its node's name, as
// the port was named or the other way round.
TEST_F(RunRefusals, AnOutputThatIsAPortsDeviceIsRefused) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string node = ptsname(terminal);
  std::filesystem::create_symlink(node, Path("tty"));
  struct Case {
    OutputFile output;
    std::vector<std::string> ports;
    std::string refusal;  // empty: taken
  };
  const Case cases[] = {
      {{"log", node}, {"/dev/null", Path("tty")},
       "the log file " + node + " is the port " + Path("tty") +
           ": writing it would put text on the receiver's line; name another file"},
      {{"trace", Path("tty")}, {node},
       "the trace file " + Path("tty") + " is the port " + node +
           ": writing it would put text on the receiver's line; name another file"},
      {{"trace", Path("new.trace")}, {node}, ""},
      {{"log", node}, {"/dev/null", "rfc2217://h:7000"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.name);
    EXPECT_EQ(OutputFileRefusal(Path("map.img"), {c.output}, c.ports), c.refusal);
  }
  close(terminal);
}

// One device under two names is one port: a symlink (as /dev/serial/by-id
// makes) and its node, or a path with a doubled slash. The terminal the
// program runs on is never a receiver's port, by whatever name.
TEST_F(RunRefusals, OneDeviceTwiceOrTheTerminalIsRefused) {
  std::filesystem::create_symlink("/dev/null", Path("by-id-link"));
  struct Case {
    std::vector<std::string> ports;
    std::string refusal;
  };
  const Case cases[] = {
      {{"/dev/null", Path("by-id-link")},
       "--port " + Path("by-id-link") + " is the same device as /dev/null: one upload at a time goes to a port"},
      {{"/dev/zero", "/dev//null", "/dev/null"},
       "--port /dev/null is the same device as /dev//null: one upload at a time goes to a port"},
      {{"/dev/tty"}, "--port /dev/tty is the terminal this program runs on, not a receiver's port"},
      {{"/dev/null", Path("missing"), "/dev/zero"}, ""},
      {{"rfc2217://h:7000", "socket://h:7000"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports.front());
    EXPECT_EQ(PortRefusal(c.ports, "--port"), c.refusal);
  }
}

// The controlling terminal by its own node's name (/dev/pts/N), not only as
// /dev/tty: a child in a session of its own takes a new pseudo-terminal as
// its controlling terminal and asks about it and about another one.
TEST_F(RunRefusals, TheControllingTerminalIsKnownByItsOwnName) {
  const int controlling = posix_openpt(O_RDWR | O_NOCTTY);
  const int other = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(controlling, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(grantpt(controlling), 0);
  ASSERT_EQ(unlockpt(controlling), 0);
  ASSERT_EQ(grantpt(other), 0);
  ASSERT_EQ(unlockpt(other), 0);
  const std::string controlling_name = ptsname(controlling);
  const std::string other_name = ptsname(other);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session leader without a terminal takes the first one it opens.
    if (setsid() < 0) _exit(10);
    const int fd = open(controlling_name.c_str(), O_RDWR);
    if (fd < 0) _exit(11);
    const bool refused = PortRefusal({controlling_name}, "--port") ==
                         "--port " + controlling_name + " is the terminal this program runs on, not a receiver's port";
    const bool other_taken = PortRefusal({other_name}, "--port").empty();
    _exit(refused && other_taken ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(controlling);
  close(other);
}

}  // namespace
