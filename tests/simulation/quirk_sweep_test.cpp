#include <gtest/gtest.h>

#include <iostream>
#include <vector>

#include "simulation/sweep.h"
#include "simulation/test_names.h"

namespace simulation {
namespace {

// Each of the receiver's own faults alone: a reply withheld, cut after its
// first marker, or held back for good after a given block; a line dropped
// after a block; no hello until a later command (or never within the four
// tries); no OK; noise before every answer; position sentences in NMEA
// mode; an erase that floods the line; a receiver that says nothing.
std::vector<ReceiverQuirks> EachQuirk(UploadForm form, LineKind line) {
  std::vector<ReceiverQuirks> quirks;
  const auto add = [&](auto set) {
    ReceiverQuirks q;
    set(q);
    quirks.push_back(q);
  };
  add([](ReceiverQuirks& q) { q.silent = true; });
  add([](ReceiverQuirks& q) { q.no_ok = true; });
  add([](ReceiverQuirks& q) { q.noise = true; });
  add([](ReceiverQuirks& q) { q.chatter = true; });
  add([](ReceiverQuirks& q) { q.no_final_reply = true; });
  for (const unsigned command : {2u, 5u}) add([&](ReceiverQuirks& q) { q.hello_after = command; });
  for (const uint32_t block : {0u, 1u, 2u}) {
    add([&](ReceiverQuirks& q) { q.no_reply_to = block; });
    add([&](ReceiverQuirks& q) { q.half_reply_to = block; });
    add([&](ReceiverQuirks& q) { q.hangup_after = block; });
  }
  // The flood is some 35,000 bytes the engine reads one by one: on one
  // line here, on the others in the random cases.
  if (form == UploadForm::LegacyPrimary && line == LineKind::AtRate) add([](ReceiverQuirks& q) { q.erase_flood = true; });
  return quirks;
}

class QuirkSweep : public ::testing::TestWithParam<UploadForm> {};

TEST_P(QuirkSweep, EachOfTheReceiversFaultsOnEachLineKeepsEveryInvariant) {
  const double cpu_at_start = CpuSeconds();
  SweepReport report;
  for (const LineKind line : kLineKinds) {
    for (const ReceiverQuirks& quirks : EachQuirk(GetParam(), line)) {
      RunPlan plan;
      plan.form = GetParam();
      plan.line = line;
      plan.receiver = quirks;
      RunAndCheck(plan, report);
    }
  }
  std::cout << report.Cases() << " receiver faults swept in " << CpuSeconds() - cpu_at_start
            << " s of processor time\n";
  EXPECT_EQ(report.Failed(), 0u) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Forms, QuirkSweep, ::testing::ValuesIn(kUploadForms), FormTestName);

}  // namespace
}  // namespace simulation
