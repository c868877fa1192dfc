// Send's checks in their order, each refusal a box that ends it before
// anything reaches a port.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "domain/upload_state.h"
#include "support/test_link.h"
#include "ui/common/send.h"
#include "window_double.h"

namespace {

using Steps = std::vector<std::string>;

// The size test has to come first: with fewer steps than the tail, steps.end() minus the tail's
// length would point before the first step.
bool EndsWith(const Steps& steps, const Steps& tail) {
  return steps.size() >= tail.size() && std::equal(tail.begin(), tail.end(), steps.end() - static_cast<long>(tail.size()));
}

// Gives each test real files on disk, because Send looks at the image itself, and a WindowDouble
// that records the steps. The members are built in the order declared, so clock_ has to stand
// before device_ and device_ before state_.
class SendTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "/send_test_" + std::to_string(getpid());
    mkdir(dir_.c_str(), 0700);
    image_ = dir_ + "/map.img";
    // The temporary stream closes at the end of the statement, so the bytes are on file before
    // Send looks at them.
    std::ofstream(image_, std::ios::binary) << std::string(2500, 'm');
    empty_ = dir_ + "/empty.img";
    std::ofstream(empty_, std::ios::binary).flush();
    // Sparse: no disk space is used.
    huge_ = dir_ + "/huge.img";
    std::ofstream(huge_, std::ios::binary).flush();
    // 4294967296 is 2 to the power of 32, the smallest size that is refused. If the file system
    // can't make such a file, the ASSERT keeps the test body from running.
    ASSERT_EQ(truncate(huge_.c_str(), 4294967296LL), 0);
    window_.file_name = image_;
  }
  void TearDown() override {
    unlink(image_.c_str());
    unlink(empty_.c_str());
    unlink(huge_.c_str());
    // rmdir removes only an empty directory, so the files go first.
    rmdir(dir_.c_str());
  }

  VirtualClock clock_;
  ScriptedDevice device_{clock_};
  UploadState state_{device_};
  WindowDouble window_;
  std::string dir_, image_, empty_, huge_;
};

// The window's defaults have "detail" checked and both basemap boxes off, so no question and no
// primary test come between the reads and the start.
TEST_F(SendTest, AFileThatCanBeSentStartsTheUploadAfterReadingTheBoxesInOrder) {
  Send(state_, window_);
  EXPECT_EQ(window_.steps, (Steps{"progress 1", "read file name", "read ports", "read bsmap sec.",
                                  "read bsmap prim.", "terminate", "clear hint", "start worker"}));
}

TEST_F(SendTest, AnEmptyNameShowsTheMissingFileBoxAndNothingElse) {
  window_.file_name.clear();
  // Both basemap boxes and the repair path are set so that a check moved ahead of the name would
  // show up as an extra step.
  window_.secondary = true;  // the name is read first: no question, no dialog
  window_.primary = true;
  state_.RepairMode = true;
  Send(state_, window_);
  EXPECT_EQ(window_.steps, (Steps{"progress 1", "read file name", "box Warning: File is not selected"}));
  EXPECT_EQ(window_.box_buttons, std::vector<BoxButtons>{BoxButtons::Ok});
  EXPECT_TRUE(state_.RepairMode);  // kept for the next Send with a name
}

// The image is checked before the search, in the words every front end uses.
TEST_F(SendTest, AnImageThatCannotBeSentIsRefusedBeforeTheSearchWithItsProblem) {
  // The table is built inside the test because its paths depend on dir_, which SetUp fills.
  const struct {
    std::string name;
    std::string words;
  } cases[] = {
      {dir_ + "/missing.img", dir_ + "/missing.img: No such file or directory"},
      {dir_, dir_ + ": is a directory"},
      {"/dev/null", "/dev/null: not a regular file"},
      {empty_, empty_ + ": the file is empty (an empty image would erase the receiver's map)"},
      {huge_, huge_ + ": the image is 4 GiB or more, too large to send"},
  };
  for (const auto& c : cases) {
    // A fresh window for each case keeps its steps apart from the last one's. With "secondary"
    // checked, an image wrongly let through would add "read ports" and a question to the list.
    WindowDouble window;
    window.file_name = c.name;
    window.secondary = true;
    Send(state_, window);
    EXPECT_EQ(window.steps, (Steps{"progress 1", "read file name", "box Warning: " + c.words})) << c.name;
    EXPECT_EQ(window.box_buttons, std::vector<BoxButtons>{BoxButtons::Ok}) << c.name;
  }
  // One byte less can be sent: Send goes on to its questions.
  ASSERT_EQ(truncate(huge_.c_str(), 4294967295LL), 0);
  // At 4294967295 bytes the image passes. No answer is scripted, so the question box returns
  // Cancel and Send ends there, with nothing started.
  window_.file_name = huge_;
  window_.secondary = true;
  Send(state_, window_);
  EXPECT_EQ(window_.steps.back(), "box Warning: secondary BASEMAP will be loaded, continue?");
}

TEST_F(SendTest, ARawTcpPortInTheSearchIsRefusedOutsideTheRepairPath) {
  const std::string refusal =
      "socket://gps:7000 is a raw TCP port without line control: the search for the receiver and the switch "
      "to 115200 baud would never reach its far line. Use an rfc2217:// port for a whole upload, or the "
      "repair path with the receiver already in upload mode and the server's line at 115200 baud.";
  // The default selected_port of -1 doesn't matter here: with the search on, both ports are
  // searched, and one raw TCP port among them is enough for a refusal.
  window_.ports = {"COM1", "socket://gps:7000"};

  Send(state_, window_);  // every port searched
  EXPECT_EQ(window_.steps, (Steps{"progress 1", "read file name", "read ports", "box Warning: " + refusal}));
  EXPECT_EQ(window_.box_buttons, std::vector<BoxButtons>{BoxButtons::Ok});

  window_.steps.clear();
  window_.search_every_port = false;
  // The raw port is still listed. Only the ports that would be searched count, so this Send goes
  // through.
  window_.selected_port = 0;  // only COM1 is searched
  Send(state_, window_);
  EXPECT_TRUE(EndsWith(window_.steps, kUploadStarted));

  window_.steps.clear();
  window_.selected_port = 1;
  Send(state_, window_);
  EXPECT_EQ(window_.steps.back(), "box Warning: " + refusal);

  window_.steps.clear();
  // Port 1, the raw one, is still selected from the step before. Send now starts without "read
  // ports", so the port list isn't even asked for.
  state_.RepairMode = true;  // the repair path searches nothing
  Send(state_, window_);
  EXPECT_EQ(window_.steps, (Steps{"progress 1", "read file name", "read bsmap sec.", "read bsmap prim.",
                                  "terminate", "clear hint", "start worker"}));
}

TEST_F(SendTest, TheSecondaryQuestionComesBeforeThePrimaryTestAndEitherCanEndSend) {
  window_.secondary = true;
  window_.primary = true;  // both read; the windows keep only one checked
  // The script holds one answer for each Send, as each shows one box and takes the answer off the
  // queue.
  window_.answers = {BoxAnswer::Cancel};
  Send(state_, window_);
  EXPECT_EQ(window_.steps, (Steps{"progress 1", "read file name", "read ports", "read bsmap sec.",
                                  "box Warning: secondary BASEMAP will be loaded, continue?"}));
  EXPECT_EQ(window_.box_buttons, std::vector<BoxButtons>{BoxButtons::OkCancel});

  window_.steps.clear();
  window_.answers = {BoxAnswer::Ok};
  // on_primary_test is unset, so this flag is what the primary test returns. False ends Send after
  // the test, before "terminate".
  window_.primary_test_passes = false;
  Send(state_, window_);
  EXPECT_EQ(window_.steps, (Steps{"progress 1", "read file name", "read ports", "read bsmap sec.",
                                  "box Warning: secondary BASEMAP will be loaded, continue?", "read bsmap prim.",
                                  "primary test"}));

  window_.steps.clear();
  window_.answers = {BoxAnswer::Ok};
  window_.primary_test_passes = true;
  Send(state_, window_);
  EXPECT_TRUE(EndsWith(window_.steps, kUploadStarted));
}

// Tests the free function that WindowDouble::SearchedPorts passes its own fields to.
TEST(SearchedPorts, EveryListedPortWithTheSearchOnElseTheSelectedOneOrNone) {
  const std::vector<std::string> listed{"COM1", "COM2", "COM3"};
  EXPECT_EQ(SearchedPorts(true, listed, -1), listed);
  EXPECT_EQ(SearchedPorts(true, listed, 2), listed);
  // The selection counts from 0, so 1 is COM2.
  EXPECT_EQ(SearchedPorts(false, listed, 1), std::vector<std::string>{"COM2"});
  EXPECT_EQ(SearchedPorts(false, listed, -1), std::vector<std::string>{});
  // Three ports have the indexes 0 to 2, so 3 is one past the end and must give an empty list, as
  // -1 does for no selection.
  EXPECT_EQ(SearchedPorts(false, listed, 3), std::vector<std::string>{});
}

}  // namespace
