#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A stream whose bytes the test reads back once it is closed: a file of the
// running test's own, written in binary so that every system keeps the bytes
// as they were written.
class CapturedStream {
 public:
  CapturedStream() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = ::testing::TempDir() + "/captured_" + test->test_suite_name() + "_" + test->name();
    file_ = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(file_, nullptr) << path_;
  }
  ~CapturedStream() {
    if (file_ != nullptr) std::fclose(file_);
    std::filesystem::remove(path_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* get() const { return file_; }
  // Closes the stream and gives all that was written to it.
  std::string Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};
