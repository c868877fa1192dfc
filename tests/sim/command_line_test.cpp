/*
 * Checks how the simulator's arguments become settings, or an exit status when there is nothing to
 * run. Each test passes its words through one helper that builds an argv and calls the parser,
 * then looks at which alternative of the variant came back. Options mean the run may go ahead; an
 * int ends it, zero for help and nonzero for a refusal. The tests share no state, so their order
 * does not matter.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using gpsupload::sim::ParseCommandLine;
using gpsupload::sim::SimulatorOptions;

// Puts the program name in front before any pointer is taken, since the insert may move the
// strings. The pointers die with the by-value vector on return, so the options must own whatever
// text they keep.
std::variant<SimulatorOptions, int> Parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "gpsupload-sim");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, DefaultsAreAPlainReceiverAt4800) {
  const auto parsed = Parse({});
  ASSERT_TRUE(std::holds_alternative<SimulatorOptions>(parsed));
  const SimulatorOptions& options = std::get<SimulatorOptions>(parsed);
  EXPECT_EQ(options.receiver.nmea_rate, 4800u);
  EXPECT_EQ(options.receiver.erase_time.count(), 3000);
  EXPECT_EQ(options.receiver.hello_after, 1u);
  EXPECT_FALSE(options.receiver.no_reply_to || options.receiver.half_reply_to ||
               options.receiver.hangup_after);
  EXPECT_FALSE(options.receiver.silent || options.receiver.legacy || options.pace);
  EXPECT_FALSE(options.timeout_seconds.has_value());
  EXPECT_TRUE(options.replay_path.empty());
}

TEST(CommandLine, EveryOptionReachesItsSetting) {
  const auto parsed = Parse({"--rate", "9600", "--link", "/tmp/gps", "--out", "/tmp/image.bin",
                             "--chatter", "--legacy", "--erase-ms", "250", "--in-upload-mode",
                             "--keep-running", "--nak-bad", "--pace", "--timeout", "2.5", "--log",
                             "--silent", "--no-ok", "--hello-after", "3", "--no-reply-to", "0",
                             "--half-reply-to", "4", "--noise", "--no-final-reply",
                             "--hangup-after", "7", "--erase-flood"});
  ASSERT_TRUE(std::holds_alternative<SimulatorOptions>(parsed));
  const SimulatorOptions& options = std::get<SimulatorOptions>(parsed);
  const auto& receiver = options.receiver;
  EXPECT_EQ(receiver.nmea_rate, 9600u);
  EXPECT_EQ(options.link_path, "/tmp/gps");
  EXPECT_EQ(options.out_path, "/tmp/image.bin");
  // Joined into one check: a failure says that some flag was lost, not which one.
  EXPECT_TRUE(receiver.chatter && receiver.legacy && receiver.start_in_upload_mode &&
              receiver.keep_running && receiver.nak_bad && options.pace && options.log &&
              receiver.silent && receiver.no_ok && receiver.noise && receiver.no_final_reply &&
              receiver.erase_flood);
  EXPECT_EQ(receiver.erase_time.count(), 250);
  // 2.5 has an exact binary form, so plain equality holds; an unset time-out would fail here too.
  EXPECT_EQ(options.timeout_seconds, 2.5);
  EXPECT_EQ(receiver.hello_after, 3u);
  // Zero is a valid value here, though --hello-after refuses it.
  EXPECT_EQ(receiver.no_reply_to, 0u);
  EXPECT_EQ(receiver.half_reply_to, 4u);
  EXPECT_EQ(receiver.hangup_after, 7u);
}

TEST(CommandLine, AReplayTakesTheLinkTimeOutAndLogButNoReceiverSetting) {
  const auto parsed =
      Parse({"--replay", "/tmp/trace.txt", "--link", "/tmp/gps", "--timeout", "3", "--log"});
  ASSERT_TRUE(std::holds_alternative<SimulatorOptions>(parsed));
  const SimulatorOptions& options = std::get<SimulatorOptions>(parsed);
  EXPECT_EQ(options.replay_path, "/tmp/trace.txt");
  EXPECT_EQ(options.link_path, "/tmp/gps");
  EXPECT_EQ(options.timeout_seconds, 3.0);
  EXPECT_TRUE(options.log);

  // Each setting is tried alone beside --replay, so a refusal can only come from that pairing.
  // --out and --pace are refused too, although they are stored outside the receiver's settings.
  for (const std::vector<std::string>& setting :
       {std::vector<std::string>{"--rate", "9600"}, {"--out", "/tmp/image.bin"}, {"--legacy"},
        {"--pace"}, {"--keep-running"}, {"--no-reply-to", "1"}, {"--silent"}}) {
    std::vector<std::string> arguments{"--replay", "/tmp/trace.txt"};
    arguments.insert(arguments.end(), setting.begin(), setting.end());
    const auto refused = Parse(arguments);
    ASSERT_TRUE(std::holds_alternative<int>(refused)) << setting[0];
    EXPECT_NE(std::get<int>(refused), 0) << setting[0];
  }
}

TEST(CommandLine, WrongArgumentsStopWithAnErrorAndHelpWithSuccess) {
  // 1234 is a well-formed number and still no accepted rate, while "fast" is no number at all.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--rate", "1234"}, {"--rate", "fast"}, {"--hello-after", "0"},
        {"--timeout", "0"}, {"--erase-ms", "-1"}, {"--no-reply-to", "x"}, {"--bogus"}}) {
    const auto parsed = Parse(wrong);
    // Must be fatal: std::get below throws on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<int>(parsed)) << wrong[0];
    EXPECT_NE(std::get<int>(parsed), 0) << wrong[0];
  }
  // Help also comes back as an int, so only its value tells it from an error.
  const auto help = Parse({"--help"});
  ASSERT_TRUE(std::holds_alternative<int>(help));
  EXPECT_EQ(std::get<int>(help), 0);
}

}  // namespace
