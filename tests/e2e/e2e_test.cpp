/*
 * Gives each test a temporary folder and runs simulators and the command line as child processes
 * whose output lands in files there. Path builds on dir_, so SetUp has to succeed first.
 * Simulators stay in sims_ in start order until SimEnds or TearDown takes them out.
 */
#include "e2e_test.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

void E2eTest::SetUp() {
  std::string dir_template = "/tmp/" + folder_ + "-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
  // Set only once the folder exists: after a failed mkdtemp it stays empty and TearDown removes
  // nothing.
  dir_ = dir_template;
}

void E2eTest::TearDown() {
  for (auto& sim : sims_) {
    if (sim->Running()) sim->Signal(SIGTERM);
    EXPECT_TRUE(sim->Wait(5s).has_value()) << "a simulator did not end";
  }
  sims_.clear();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string E2eTest::WriteImage(const std::string& bytes) const {
  const std::string path = Path("map.img");
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

Process& E2eTest::StartSimulator(const std::vector<std::string>& args, const std::string& name) {
  // Held by pointer, so the returned reference survives growth of the vector, but not the
  // simulator's removal.
  sims_.push_back(std::make_unique<Process>(GPSUPLOAD_SIM, args, Path(name + ".out"), Path(name + ".err")));
  return *sims_.back();
}

::testing::AssertionResult E2eTest::LinkCame(const std::string& link, const std::string& name) const {
  for (int i = 0; i < 500 && access(link.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(10ms);
  if (access(link.c_str(), F_OK) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no link " << link << ": " << ReadFile(Path(name + ".err"));
}

std::optional<int> E2eTest::SimEnds(std::chrono::seconds timeout) {
  if (sims_.empty()) return std::nullopt;
  auto status = sims_.back()->Wait(timeout);
  // Dropped even after a timeout, so a second call waits for the simulator started before this
  // one.
  sims_.pop_back();
  return status;
}

std::unique_ptr<Process> E2eTest::StartCli(std::vector<std::string> args) const {
  // Goes in front, leaving the caller's arguments last and in their order.
  args.insert(args.begin(), {"--verbose", "--trace", Path("trace.txt")});
  return std::make_unique<Process>(GPSUPLOAD_CLI, args, Path("cli.out"), Path("cli.err"));
}

int E2eTest::RunCli(std::vector<std::string> args, std::chrono::seconds timeout) {
  const auto status = StartCli(std::move(args))->Wait(timeout);
  EXPECT_TRUE(status.has_value()) << "gpsupload-cli hung";
  return status.value_or(-1);
}

std::vector<std::string> E2eTest::CliLines() const { return Lines(ReadFile(Path("cli.out"))); }
