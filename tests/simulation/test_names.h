#pragma once

#include <gtest/gtest.h>

#include <string>

#include "simulation/line_kind.h"
#include "simulation/run_plan.h"

namespace simulation {

// A line kind ("at_rate") or a form ("legacy_primary") as a test's name.
inline std::string TestName(std::string name) {
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}
inline std::string LineTestName(const ::testing::TestParamInfo<LineKind>& info) {
  return TestName(LineKindName(info.param));
}
inline std::string FormTestName(const ::testing::TestParamInfo<UploadForm>& info) {
  return TestName(FormName(info.param));
}

}  // namespace simulation
