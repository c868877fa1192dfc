#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

// What an end-to-end test of the programs works in: a folder of its own,
// removed at the end; the simulators it starts, each ended first if it is
// still running; and the command line run to its end.
class E2eTest : public ::testing::Test {
 protected:
  // The folder's name begins with `folder` ("gpsupload-fleet"), for whoever
  // looks into /tmp while a test runs.
  explicit E2eTest(std::string folder) : folder_(std::move(folder)) {}

  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // `bytes` as map.img in the folder; its path.
  std::string WriteImage(const std::string& bytes) const;

  // A simulator with `args`, its output in NAME.out and NAME.err, kept
  // until it has ended or the test does.
  Process& StartSimulator(const std::vector<std::string>& args, const std::string& name);
  // Whether the link a simulator makes (its pseudo-terminal's name) came
  // within 5 s; the simulator's errors (NAME.err) when not.
  ::testing::AssertionResult LinkCame(const std::string& link, const std::string& name) const;
  // The simulator started last: its exit status once it has ended by
  // itself, or empty when it did not within `timeout` (it is killed then).
  std::optional<int> SimEnds(std::chrono::seconds timeout = std::chrono::seconds(10));

  // The command line with the whole debug log and a trace (trace.txt), its
  // output in cli.out and cli.err.
  std::unique_ptr<Process> StartCli(std::vector<std::string> args) const;
  // Runs it to its end; its exit status, -1 when it hung (it is killed then).
  int RunCli(std::vector<std::string> args, std::chrono::seconds timeout = std::chrono::seconds(60));
  std::vector<std::string> CliLines() const;

  std::string dir_;
  std::vector<std::unique_ptr<Process>> sims_;

 private:
  std::string folder_;
};
