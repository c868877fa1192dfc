/*
 * Turns the argument vector into a SimulatorOptions, or into an exit status when the program
 * should stop. CLI11 writes simple settings straight into the result; values that need converting,
 * or whose absence must stay visible, land in locals and are carried over after the parse. Rules
 * about one option or a pair are attached where the option is declared, while the replay rules are
 * checked by hand inside the same try block, so both kinds of refusal leave through one exit path.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <cstdint>

#include "baud_rate.h"

namespace gpsupload::sim {

std::variant<SimulatorOptions, int> ParseCommandLine(int argc, const char* const* argv) {
  SimulatorOptions options;
  ReceiverOptions& receiver = options.receiver;
  // CLI11 fills these three as plain numbers. Whether the option was given at all is asked of its
  // count() after the parse, because 0 is a valid block number and cannot mean "not given".
  std::uint32_t no_reply_to = 0;
  std::uint32_t half_reply_to = 0;
  std::uint32_t hangup_after = 0;
  // Starts from the receiver's default, so the help text shows that value and an absent option
  // writes the same one back.
  long long erase_ms = receiver.erase_time.count();
  double timeout_seconds = 0;

  // Stays text until the parse has succeeded; empty then means that no network port was asked for.
  std::string listen_text;

  CLI::App app{
      "Simulates a GPS receiver for map uploads, on a pseudo-terminal or a network port.\n"
      "Prints the port to give the uploader on its first line (with --receivers N, N\n"
      "lines); after the transfer, one summary line. Exits 0 only when a whole image\n"
      "arrived and verified."};
  app.add_option("--rate", receiver.nmea_rate, "NMEA rate in bit/s (upload mode is 115200)")
      ->type_name("BAUD")
      ->capture_default_str()
      ->check([](const std::string& text) {
        // std::stoul throws on text that does not start with a number and on one too large. Both
        // end in the refusal below instead of escaping from the parser; to CLI11 an empty string
        // means accepted.
        try {
          if (IsStandardRate(static_cast<std::uint32_t>(std::stoul(text)))) return std::string();
        } catch (const std::exception&) {
        }
        return "not a rate the terminal supports: " + text;
      });
  // The pointers returned for some options are kept, since the exclusions and the replay check
  // further down need to name them.
  auto* link =
      app.add_option("--link", options.link_path,
                     "also make a symbolic link PATH to the device (with --receivers N:\n"
                     "PATH0 to PATH<N-1>)")
          ->type_name("PATH");
  auto* listen =
      app.add_option("--listen", listen_text,
                     "serve the receiver on a TCP port as an RFC 2217 server (port 0: a free\n"
                     "one); the first line is then rfc2217://ADDRESS:PORT")
          ->type_name("ADDRESS:PORT")
          ->check([](const std::string& text) {
            // Only the validity counts here; the parsed address is dropped and the text is parsed
            // again once all options are in.
            return ParseListenAddress(text) ? std::string()
                                            : "not ADDRESS:PORT (e.g. 127.0.0.1:0): " + text;
          });
  auto* raw = app.add_flag("--raw", options.raw,
                           "with --listen: raw TCP for a socket:// port, no line control; the\n"
                           "line stands at 115200 and the receiver starts in upload mode\n"
                           "(unless --rate 115200)")
                  ->needs(listen);
  auto* receivers =
      app.add_option("--receivers", options.receivers,
                     "serve N independent receivers with the same settings from one process:\n"
                     "N pseudo-terminals, or N consecutive ports from --listen's (port 0: N\n"
                     "free ones); --link and --out name each with its number appended")
          ->type_name("N")
          ->capture_default_str()
          ->check(CLI::Range(1u, 4096u));
  app.add_option("--out", options.out_path, "write the received image to FILE")
      ->type_name("FILE");
#ifdef _WIN32
  // No pseudo-terminal on Windows: the network port is the only line.
  link->check([](const std::string&) {
    // The answer is an error whatever the path, so any use of --link stops the parse with this
    // advice.
    return std::string("Windows has no pseudo-terminal: serve the receiver on a network port with --listen "
                       "127.0.0.1:0");
  });
#else
  // A link needs a pseudo-terminal to point at, and with --listen there is none, so giving both is
  // a parse error.
  link->excludes(listen);
#endif
  app.add_flag("--chatter", receiver.chatter, "send position sentences once a second in NMEA mode");
  app.add_flag("--legacy", receiver.legacy,
               "expect the size frame, the erase byte 0x69 and byte-offset addresses");
  app.add_option("--erase-ms", erase_ms, "erase time before 0x77 in the legacy form")
      ->type_name("MS")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--in-upload-mode", receiver.start_in_upload_mode,
               "start in upload mode, as put there by hand: hello at 115200 at once");
  app.add_flag("--keep-running", receiver.keep_running,
               "after a transfer go back to NMEA mode and wait for the next one");
  app.add_flag("--nak-bad", receiver.nak_bad, "send no reply to a frame that fails its checks");
  app.add_flag("--pace", options.pace, "every byte takes its line time at the current speed");
  // The check refuses 0, which leaves the starting value 0 free to mean that no timeout was given.
  auto* timeout =
      app.add_option("--timeout", timeout_seconds, "end after SECONDS however far it got")
          ->type_name("SECONDS")
          ->check(CLI::PositiveNumber);
  auto* log = app.add_flag("--log", options.log, "log what is received and sent to stderr");
  auto* replay =
      app.add_option("--replay", options.replay_path,
                     "play the receiver's side of a trace written by gpsupload-cli --trace and\n"
                     "report where the host departs from it; exits 0 when the host followed it\n"
                     "to its end (takes --link, --timeout and --log, no receiver setting)")
          ->type_name("TRACE");

  // An option group is an App of its own in CLI11 and holds its own options. The pointer is kept
  // so the replay check can walk this group as well as app.
  auto* faults = app.add_option_group("Faults");
  faults->add_flag("--silent", receiver.silent, "never send anything");
  faults->add_flag("--no-ok", receiver.no_ok, "no 0x55 answer in the handshake");
  faults->add_option("--hello-after", receiver.hello_after,
                     "enter upload mode only on the Nth upload command")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1u, 1000u));
  auto* no_reply = faults->add_option("--no-reply-to", no_reply_to,
                                      "no reply to data block K (counted from 0)")
                      ->type_name("K");
  auto* half_reply = faults->add_option("--half-reply-to", half_reply_to,
                                        "the reply to block K stops after its first marker pair")
                        ->type_name("K");
  faults->add_flag("--noise", receiver.noise,
                   "noise bytes before each reply, hello byte and 0x55 answer");
  faults->add_flag("--no-final-reply", receiver.no_final_reply,
                   "no reply to a data frame whose length is not 1024 bytes (the final one)");
  faults->add_flag("--erase-flood", receiver.erase_flood,
                   "legacy form: bytes other than 0x77 at the line's speed all through the\n"
                   "erase wait, then 0x77");
  auto* hangup = faults->add_option(
      "--hangup-after", hangup_after,
      "answer block K, then close the line when the host sends again (unplugged adapter)")
      ->type_name("K");

  try {
    app.parse(argc, argv);
    // A replay answers as the recording did: no setting of the simulated receiver
    // applies to it.
    if (replay->count() != 0 && listen->count() != 0) throw CLI::ExcludesError("--replay", "--listen");
    // This and the check before it run ahead of the general loop, so these two options are the
    // first to be named when several do not fit a replay.
    if (replay->count() != 0 && receivers->count() != 0) throw CLI::ExcludesError("--replay", "--receivers");
    if (replay->count() != 0) {
      // True for an option that was given but has no meaning in a replay. count() covers what
      // stood on the command line, so a default value, such as the one of --rate, does not trip
      // it. --raw can be let through because it needs --listen, which has already been refused by
      // now.
      const auto receiver_setting = [&](const CLI::Option* option) {
        return option->count() != 0 && option != replay && option != link && option != timeout &&
               option != log && option != raw;
      };
      for (const CLI::App* group : std::initializer_list<const CLI::App*>{&app, faults}) {
        for (const CLI::Option* option : group->get_options(receiver_setting)) {
          // Throws on the first match, so the message names one option: app's own come before
          // those of the fault group.
          throw CLI::ExcludesError("--replay", option->get_name());
        }
      }
    }
  } catch (const CLI::ParseError& error) {
    // Also reached for --help, which CLI11 raises as a ParseError. exit() prints the help or the
    // error message and returns the matching status, 0 for help.
    return app.exit(error);
  }
  receiver.erase_time = std::chrono::milliseconds{erase_ms};
  // The three block numbers are stored only when given: --no-reply-to 0 silences the reply to the
  // first block, while without the option the field keeps its default.
  if (no_reply->count() != 0) receiver.no_reply_to = no_reply_to;
  if (half_reply->count() != 0) receiver.half_reply_to = half_reply_to;
  if (hangup->count() != 0) receiver.hangup_after = hangup_after;
  if (timeout_seconds > 0) options.timeout_seconds = timeout_seconds;
  // The option's check has already accepted this text, so the parse yields an address here.
  if (!listen_text.empty()) options.listen = ParseListenAddress(listen_text);
#ifdef _WIN32
  if (!options.listen) options.listen = ListenAddress{"127.0.0.1", 0};
#endif
  // Over raw TCP the host cannot set the line for a search: a receiver at an NMEA rate
  // other than the line's could never be reached, so it is put into upload mode as by
  // hand, for the repair path.
  if (options.raw && receiver.nmea_rate != kUploadRate) receiver.start_in_upload_mode = true;
  return options;
}

}  // namespace gpsupload::sim
