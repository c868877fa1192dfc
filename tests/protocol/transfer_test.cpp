#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "protocol/frames.h"
#include "protocol/transfer.h"
#include "domain/port_operations.h"
#include "support/test_link.h"

namespace {

using Messages = std::vector<std::string>;

struct Frame {
  uint16_t length_word;
  uint32_t address;
  Bytes data;
  bool pairs_xor_to_zero;
};

Frame Decode(const Bytes& f) {
  Frame frame{};
  frame.length_word = static_cast<uint16_t>(f[1] << 8 | f[2]);
  frame.address = uint32_t{f[3]} << 24 | uint32_t{f[4]} << 16 | uint32_t{f[5]} << 8 | f[6];
  frame.data.assign(f.begin() + 7, f.end() - 3);
  uint8_t lanes[2] = {0, 0};
  // Pairs from the first address byte to the second checksum byte; an odd
  // last data byte stands outside them.
  const size_t pair_bytes = 4 + (frame.data.size() / 2) * 2;
  for (size_t i = 0; i < pair_bytes; ++i) lanes[i % 2] ^= f[3 + i];
  lanes[0] ^= f[f.size() - 3];
  lanes[1] ^= f[f.size() - 2];
  frame.pairs_xor_to_zero = lanes[0] == 0 && lanes[1] == 0 && f.front() == 0x5B && f.back() == 0x5D;
  return frame;
}

Bytes Pattern(size_t size, uint32_t seed = 1) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// The file's 16-bit little-endian words made to XOR to zero by its own last two bytes.
Bytes WithTrailer(Bytes bytes) {
  uint8_t lanes[2] = {0, 0};
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    lanes[0] ^= bytes[i];
    lanes[1] ^= bytes[i + 1];
  }
  bytes.push_back(lanes[0]);
  bytes.push_back(lanes[1]);
  return bytes;
}

bool WordsXorToZero(const Bytes& bytes) {
  uint8_t lanes[2] = {0, 0};
  for (size_t i = 0; i < bytes.size(); ++i) lanes[i % 2] ^= bytes[i];
  return bytes.size() % 2 == 0 && lanes[0] == 0 && lanes[1] == 0;
}

// A receiver in upload mode on COM1 at 115200, and an image file.
struct TransferLink : TestLink {
  FakeReceiver receiver;
  std::string path;
  explicit TransferLink(const Bytes& image, const std::string& name = "image.bin") {
    device.AddPort("COM1");
    state.PortTimeouts = kStandardTimeouts;
    EXPECT_TRUE(OpenPort(ctx, "COM1"));
    ApplyLineSettings(ctx, LineConfig{115200, 8, LineConfig::Parity::None, 1});
    receiver.in_upload = true;
    receiver.Attach(device);
    // ctest runs each test in its own process, several at once: the file name must be theirs alone.
    path = ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
    std::ofstream(FileSystemPath(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    opened_messages = feedback.Messages().size();
  }
  ~TransferLink() { std::filesystem::remove(FileSystemPath(path)); }
  // The engine takes file names in UTF-8, whatever the system's own code page.
  static std::filesystem::path FileSystemPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  }
  Messages TransferMessages() const {
    const Messages all = feedback.Messages();
    return {all.begin() + static_cast<long>(opened_messages), all.end()};
  }
  std::vector<Frame> DataFrames() const {
    std::vector<Frame> frames;
    for (const Bytes& f : receiver.frames) {
      if (f.size() != 6) frames.push_back(Decode(f));
    }
    return frames;
  }
  Bytes ImageSent(size_t skip_frames = 0) const {
    Bytes sent;
    const auto frames = DataFrames();
    for (size_t i = skip_frames; i < frames.size(); ++i)
      sent.insert(sent.end(), frames[i].data.begin(), frames[i].data.end());
    return sent;
  }
  bool EndsWithEndFrame() const {
    const Bytes wire = device.Wire();
    return wire.size() >= 6 && Bytes(wire.end() - 6, wire.end()) == Bytes{0x5B, 0, 0, 0, 0, 0x5D};
  }
  size_t opened_messages = 0;
};

std::vector<std::string> StatusTexts(RecordingFeedback& feedback, std::function<void()> run) {
  std::vector<std::string> statuses;
  feedback.SetListener([&](RecordingFeedback::Event event, const std::string& text, int) {
    if (event == RecordingFeedback::Event::Status) statuses.push_back(text);
  });
  run();
  feedback.SetListener(nullptr);
  return statuses;
}

// Each frame is handed to the port and its reply read at once; nothing
// waits for a frame to leave, the end frame included (the close waits).
// Each reply's marker is noted as the answer that empties the line.
TEST(Transfer, NoFrameIsWaitedForAndEachReplyEmptiesTheLine) {
  TransferLink link(Pattern(5000));
  link.receiver.frame_reply_delay_ms = 95;  // the frame's line time and a little
  const size_t events_before = link.device.events().size();
  SendImage(link.ctx, link.path, umStandard);

  std::vector<std::string> events;
  for (size_t i = events_before; i < link.device.events().size(); ++i) {
    const auto& e = link.device.events()[i];
    if (e.what != "discard") events.push_back(e.what + " @" + std::to_string(e.time));
  }
  ASSERT_TRUE(link.EndsWithEndFrame());
  ASSERT_EQ(link.DataFrames().size(), 5u);
  // Five frames and their replies: 5 x 95 ms, no wait between them.
  std::vector<std::string> expected;
  const auto& w = link.device.writes();
  for (size_t i = w.size() - 6; i + 1 < w.size(); ++i) {
    EXPECT_LE(w[i + 1].time - w[i].time, 95u) << "write " << i;
    expected.push_back("answer @" + std::to_string(w[i].time + 95));
  }
  EXPECT_EQ(events, expected);
  EXPECT_EQ(link.device.LineTimeLeft(), std::chrono::microseconds(520));  // the end frame's own
}

TEST(Transfer, StandardModeAppendsTheTrailerToAFileWithoutIt) {
  const Bytes image = Pattern(2500);
  ASSERT_FALSE(WordsXorToZero(image));
  TransferLink link(image);

  const auto statuses = StatusTexts(link.feedback, [&] { SendImage(link.ctx, link.path, umStandard); });

  const auto frames = link.DataFrames();
  ASSERT_EQ(frames.size(), 3u);
  const uint16_t words[] = {514, 514, 229};
  const size_t sizes[] = {1024, 1024, 454};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].address, i);
    EXPECT_EQ(frames[i].length_word, words[i]);
    EXPECT_EQ(frames[i].data.size(), sizes[i]);
    EXPECT_TRUE(frames[i].pairs_xor_to_zero) << i;
  }
  const Bytes sent = link.ImageSent();
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 2500), image);
  EXPECT_TRUE(WordsXorToZero(sent));
  EXPECT_TRUE(link.EndsWithEndFrame());

  EXPECT_EQ(link.TransferMessages(),
            (Messages{"GPS -> Host: (8E 0 1 8E 0 0 )", "GPS -> Host: (8E 0 1 8E 0 1 )",
                      "Checksum has been calculated", "Host -> GPS sent: 454",
                      "GPS -> Host: (8E 0 1 8E 0 2 )", "Transmitted:2502 bytes"}));
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"Host -> GPS sent: 1024x0", "Host -> GPS sent: 1024x1",
                                      "Checksum has been calculated", "Host -> GPS sent: 454",
                                      "GPS -> Host: (8E 0 1 8E 0 2 )", "Transmitted:2502 bytes"}));
  EXPECT_EQ(link.feedback.ProgressHistory(), (std::vector<int>{0, 41, 1}));
  EXPECT_FALSE(link.state.ImageStream.IsOpen());
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Transmitted);
}

TEST(Transfer, LegacyModeSendsTheSizeWaitsForTheEraseAndAddressesByOffset) {
  const Bytes image = Pattern(2500);
  TransferLink link(image);
  link.receiver.legacy_erase = true;
  link.receiver.erase_ms = 4000;
  // Noise during the erase also counts as a step.
  link.device.responder = [inner = link.device.responder](ScriptedDevice& dev,
                                                         const ScriptedDevice::WriteRecord& w) {
    if (w.bytes == Bytes{0x69}) dev.SendAfter(0, Bytes{0x01});
    inner(dev, w);
  };

  std::vector<std::string> erase_log;
  link.feedback.SetListener([&](RecordingFeedback::Event event, const std::string& text, int) {
    if (event == RecordingFeedback::Event::LogLine) erase_log.push_back("+" + text);
    if (event == RecordingFeedback::Event::ReplaceLogLine) erase_log.push_back("=" + text);
  });
  SendImage(link.ctx, link.path, umLegacyPrimary);

  const Bytes wire = link.device.Wire();
  const Bytes size_frame{0x5B, 0x00, 0x04, 0, 0, 0, 0, 0x00, 0x00, 0x09, 0xC4, 0x09, 0xC4, 0x5D};
  const size_t opened = 0;
  EXPECT_EQ(Bytes(wire.begin() + opened, wire.begin() + 14), size_frame);
  EXPECT_EQ(wire[14], 0x69);

  // The blank line, then each step replaces the last line: a read that
  // brought noise, two silent reads (1500 ms each), then 0x77 at 4000 ms.
  const std::vector<std::string> expected_erase{"+ ", "=Erasing 1", "=Erasing 2", "=Erasing 3",
                                                "=Erasing 4"};
  EXPECT_EQ(std::vector<std::string>(erase_log.begin(), erase_log.begin() + 5), expected_erase);

  const auto frames = link.DataFrames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].data, (Bytes{0, 0, 0x09, 0xC4}));
  EXPECT_EQ(frames[1].address, 0u);
  EXPECT_EQ(frames[2].address, 1024u);
  EXPECT_EQ(frames[3].address, 2048u);
  for (const auto& frame : frames) EXPECT_TRUE(frame.pairs_xor_to_zero);
  const Bytes sent = link.ImageSent(1);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 2500), image);
  EXPECT_EQ(link.TransferMessages().back(), "Transmitted:2502 bytes");
}

struct FinalBlockCase {
  size_t size;
  bool ends_with_trailer;  // the file's last two bytes already make its words XOR to zero
  std::vector<size_t> frame_sizes;  // data bytes per frame
  uint16_t last_length_word;
  std::string checksum_message;
  uint64_t transmitted;
};

// Names the case in test listings.
void PrintTo(const FinalBlockCase& c, std::ostream* os) {
  *os << c.size << (c.ends_with_trailer ? " with its trailer" : "");
}

class FinalBlocks : public ::testing::TestWithParam<FinalBlockCase> {};

TEST_P(FinalBlocks, FinalFrameCarriesTheTrailer) {
  const FinalBlockCase& c = GetParam();
  const Bytes image = c.ends_with_trailer ? WithTrailer(Pattern(c.size - 2, static_cast<uint32_t>(c.size)))
                                           : Pattern(c.size, static_cast<uint32_t>(c.size) + 7);
  TransferLink link(image);
  SendImage(link.ctx, link.path, umStandard);

  const auto frames = link.DataFrames();
  std::vector<size_t> sizes;
  for (const auto& f : frames) sizes.push_back(f.data.size());
  EXPECT_EQ(sizes, c.frame_sizes);
  EXPECT_EQ(frames.back().length_word, c.last_length_word);
  EXPECT_EQ(frames.back().address, frames.size() - 1);
  for (const auto& f : frames) EXPECT_TRUE(f.pairs_xor_to_zero);
  const Bytes sent = link.ImageSent();
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<long>(c.size)), image);
  EXPECT_TRUE(WordsXorToZero(sent));
  const Messages messages = link.TransferMessages();
  // The final step's messages, in order.
  EXPECT_EQ(Messages(messages.end() - 4, messages.end()),
            (Messages{c.checksum_message, "Host -> GPS sent: " + std::to_string(c.frame_sizes.back()),
                      // The receiver's answer names the block, in hex.
                      "GPS -> Host: (8E 0 1 8E 0 " + std::to_string(frames.size() - 1) + " )",
                      "Transmitted:" + std::to_string(c.transmitted) + " bytes"}));
  if (c.ends_with_trailer) {
    EXPECT_EQ(sent, image);
  }
  EXPECT_TRUE(link.EndsWithEndFrame());
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, FinalBlocks,
    ::testing::Values(
        FinalBlockCase{1, false, {4}, 4, "Checksum has been calculated", 4},
        FinalBlockCase{1022, false, {1024}, 514, "Checksum has been calculated", 1024},
        FinalBlockCase{1023, false, {1026}, 515, "Checksum has been calculated", 1026},
        FinalBlockCase{1024, false, {1024, 2}, 3, "Checksum has been calculated", 1026},
        FinalBlockCase{1025, false, {1024, 4}, 4, "Checksum has been calculated", 1028},
        // A file that already ends with its trailer goes out as it is.
        FinalBlockCase{2500, true, {1024, 1024, 452}, 228, "Checksum found", 2500},
        FinalBlockCase{2048, true, {1024, 1024, 0}, 2, "Checksum found", 2048}),
    [](const auto& p) {
      return "Size" + std::to_string(p.param.size) + (p.param.ends_with_trailer ? "WithTrailer" : "");
    });

TEST(Transfer, ThreeByteFileGetsPadAndTrailer) {
  TransferLink link({0x01, 0x02, 0x03});
  SendImage(link.ctx, link.path, umStandard);
  ASSERT_EQ(link.receiver.frames.size(), 2u);
  EXPECT_EQ(link.receiver.frames[0],
            (Bytes{0x5B, 0x00, 0x05, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x00, 0x02, 0x02, 0x00, 0x00, 0x5D}));
  EXPECT_EQ(link.TransferMessages().back(), "Transmitted:6 bytes");
  // The whole block buffer is used by a 1023-byte final block; 3 bytes touch only the start.
  EXPECT_EQ(Bytes(link.state.BlockBuffer.begin(), link.state.BlockBuffer.begin() + 6),
            (Bytes{0x01, 0x02, 0x03, 0x00, 0x02, 0x02}));
}

TEST(Transfer, ProgressIsTheShareBeforeEachBlockRoundedHalfToEven) {
  struct Case {
    size_t size;
    std::vector<int> progress;
  };
  for (const Case& c : {Case{5000, {0, 20, 41, 61, 1}},
                        Case{204800, {}}}) {
    SCOPED_TRACE(c.size);
    TransferLink link(Pattern(c.size));
    SendImage(link.ctx, link.path, umStandard);
    const auto history = link.feedback.ProgressHistory();
    if (!c.progress.empty()) {
      EXPECT_EQ(history, c.progress);
    } else {
      // 1 x 102400 / 204800 = 0.5 -> 0; 3 x ... = 1.5 -> 2; 5 x ... = 2.5 -> 2;
      // 197 -> 98.5 -> 98; 199 -> 99.5 -> 100.
      ASSERT_EQ(history.size(), 201u);
      EXPECT_EQ(history[1], 0);
      EXPECT_EQ(history[3], 2);
      EXPECT_EQ(history[5], 2);
      EXPECT_EQ(history[197], 98);
      EXPECT_EQ(history[199], 100);
      EXPECT_EQ(history.back(), 1);
    }
  }
}

TEST(Transfer, EscapeStopsBeforeTheNextFrame) {
  TransferLink link(Pattern(5000));
  link.device.responder = [&, inner = link.device.responder](ScriptedDevice& dev,
                                                            const ScriptedDevice::WriteRecord& w) {
    inner(dev, w);
    if (link.receiver.data_frames_seen == 2) link.settings.PressEscape();
  };
  SendImage(link.ctx, link.path, umStandard);

  EXPECT_EQ(link.DataFrames().size(), 2u);
  EXPECT_TRUE(link.EndsWithEndFrame());
  EXPECT_EQ(link.feedback.LastLogLine(), "Transfer teminated by user");
  EXPECT_EQ(link.feedback.Status(), "Transfer teminated by user");
  EXPECT_EQ(link.feedback.ProgressHistory(), (std::vector<int>{0, 20}));
  EXPECT_FALSE(link.state.ImageStream.IsOpen());
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Terminated);
}

TEST(Transfer, AMissingReplyStopsTheTransfer) {
  TransferLink link(Pattern(10 * 1024));
  link.receiver.silent_frame = 3;
  link.state.RepairMode = true;
  link.state.UploadIdle = false;
  SendImage(link.ctx, link.path, umStandard);

  EXPECT_EQ(link.DataFrames().size(), 4u);  // blocks 0..3, nothing for block 4
  EXPECT_TRUE(link.EndsWithEndFrame());
  const Messages messages = link.TransferMessages();
  EXPECT_EQ(Messages(messages.end() - 2, messages.end()),
            (Messages{"GPS -> Host: Error:    (0 )", "Error was detected, terminated.."}));
  EXPECT_FALSE(link.state.RepairMode);
  EXPECT_FALSE(link.state.ImageStream.IsOpen());
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::ErrorReply);
}

TEST(Transfer, AMissingFinalReplyStillEndsWithTransmitted) {
  TransferLink link(Pattern(1500));
  link.receiver.silent_frame = 1;
  SendImage(link.ctx, link.path, umStandard);
  const Messages messages = link.TransferMessages();
  EXPECT_EQ(messages[messages.size() - 2], "GPS -> Host: Error:    (0 )");
  EXPECT_EQ(messages.back(), "Transmitted:1502 bytes");
  EXPECT_TRUE(link.EndsWithEndFrame());
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::NoFinalReply);
}

// A reply can only answer a frame already sent: what the receiver sent
// before a frame is not taken for that frame's reply, so neither a reply
// sent twice nor a line's echo turns a missing final reply into success.
TEST(Transfer, BytesThatCameBeforeAFrameAreNotItsReply) {
  struct Case {
    const char* name;
    std::function<void(TransferLink&)> arrange;
  };
  const Case cases[] = {
      {"block 0 answered twice, the final frame never",
       [](TransferLink& link) {
         link.receiver.silent_frame = 2;
         link.device.responder = [&link, inner = link.device.responder](
                                     ScriptedDevice& dev, const ScriptedDevice::WriteRecord& w) {
           const size_t seen = link.receiver.data_frames_seen;
           inner(dev, w);
           // The second copy right behind the first: it has come before
           // the next frame goes out.
           if (seen == 0 && link.receiver.data_frames_seen == 1) {
             dev.SendAfter(20, Bytes{0x8E, 0x00, 0x01, 0x8E, 0x00, 0x00});
           }
         };
       }},
      {"a line that echoes every byte, and a receiver that never answers",
       [](TransferLink& link) {
         link.receiver.answer_frames = false;
         link.device.responder = [inner = link.device.responder](
                                     ScriptedDevice& dev, const ScriptedDevice::WriteRecord& w) {
           inner(dev, w);
           dev.SendAfter(0, w.bytes);
         };
       }},
  };
  // Two full blocks whose data holds four reply markers each, then a final
  // block without any.
  Bytes image(2 * 1024 + 100, 0x11);
  for (size_t block = 0; block < 2; ++block) {
    for (size_t at : {10, 20, 30, 40}) image[block * 1024 + at] = 0x8E;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferLink link(image);
    c.arrange(link);
    SendImage(link.ctx, link.path, umStandard);
    const Messages messages = link.TransferMessages();
    EXPECT_EQ(messages.back(), "Transmitted:2148 bytes");
    EXPECT_EQ(messages[messages.size() - 2].rfind("GPS -> Host: Error:", 0), 0u)
        << messages[messages.size() - 2];
    EXPECT_EQ(link.state.LastOutcome, UploadOutcome::NoFinalReply);
  }
}

TEST(Transfer, AFileThatCannotBeOpenedSendsOnlyTheEndFrame) {
  TransferLink link(Pattern(10));
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = link.path + ".fifo";
  ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
#endif
  for (const std::string& name : {link.path + ".missing", ::testing::TempDir(), device}) {
    SCOPED_TRACE(name);
    // The receiver is in upload mode: it must be let out of it.
    const size_t wire = link.device.Wire().size();
    SendImage(link.ctx, name, umStandard);
    const Bytes sent = link.device.Wire();
    EXPECT_EQ(Bytes(sent.begin() + static_cast<long>(wire), sent.end()),
              (Bytes{0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D}));
    EXPECT_EQ(link.feedback.LastLogLine(), "Cannot open file " + name);
    EXPECT_FALSE(link.state.ImageStream.IsOpen());
    EXPECT_EQ(link.state.LastOutcome, UploadOutcome::FileError);
  }
  std::filesystem::remove(link.path + ".fifo");
}

// The file changes under the transfer after block 1 is answered.
void ChangeTheFileAfterBlock1(TransferLink& link, const std::function<void()>& change) {
  link.device.responder = [&link, change, inner = link.device.responder](
                              ScriptedDevice& dev, const ScriptedDevice::WriteRecord& w) {
    const size_t seen = link.receiver.data_frames_seen;
    inner(dev, w);
    if (seen == 1 && link.receiver.data_frames_seen == 2) change();
  };
}

TEST(Transfer, AFileCutShortWhileItIsSentIsAnErrorNotAShorterMap) {
  // Cut inside block 3, and cut at the end of block 2: neither may pass for
  // the end of the file with a trailer over what happened to be read.
  for (const uintmax_t cut : {uintmax_t{3 * 1024 + 100}, uintmax_t{3 * 1024}}) {
    SCOPED_TRACE(cut);
    TransferLink link(Pattern(5000));
    ChangeTheFileAfterBlock1(link, [&] { std::filesystem::resize_file(link.path, cut); });
    SendImage(link.ctx, link.path, umStandard);

    // Blocks 0..2 went out whole; block 3 and no final frame with a trailer.
    EXPECT_EQ(link.DataFrames().size(), 3u);
    for (const Frame& frame : link.DataFrames()) EXPECT_EQ(frame.data.size(), 1024u);
    EXPECT_TRUE(link.EndsWithEndFrame());
    EXPECT_EQ(link.feedback.LastLogLine(), "Image file changed during the upload");
    EXPECT_EQ(link.feedback.Status(), "Image file changed during the upload");
    EXPECT_FALSE(link.state.RepairMode);
    EXPECT_FALSE(link.state.ImageStream.IsOpen());
    EXPECT_EQ(link.state.LastOutcome, UploadOutcome::FileError);
  }
}

// A file written to while it is sent would reach the receiver as a mix of
// two files whose trailer still verifies: the final frame is not sent.
TEST(Transfer, AFileWrittenToWhileItIsSentGetsTheEndFrameInsteadOfTheFinalFrame) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
  };
  const Case cases[] = {
      {"grown", [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << std::string(3000, 'x');
       }},
      {"overwritten in place, same size", [](const std::string& path) {
         std::ofstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(4000);
         file << "changed";
       }},
      {"cut and written again to its old size", [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(5000, 'y');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferLink link(Pattern(5000));
    ChangeTheFileAfterBlock1(link, [&] { c.change(link.path); });
    SendImage(link.ctx, link.path, umStandard);

    // Blocks 0..3 were answered; then the end frame, no final frame.
    EXPECT_EQ(link.DataFrames().size(), 4u);
    EXPECT_TRUE(link.EndsWithEndFrame());
    EXPECT_EQ(link.TransferMessages().back(), "Image file changed during the upload");
    EXPECT_EQ(link.state.LastOutcome, UploadOutcome::FileError);
    EXPECT_FALSE(link.state.ImageStream.IsOpen());
  }
}

// Whether the image changed is judged by its bytes: what goes out must be
// the file as its open read it. A chmod or a touch changes no byte and the
// upload goes on; a rewrite in place is caught before the final frame, also
// when its modification time is put back, or its old bytes before the end.
TEST(Transfer, AChangeIsJudgedByTheBytesNotTheTimes) {
  const auto overwrite = [](const std::string& path, long at, const Bytes& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(at);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  const Bytes image = Pattern(5000);
  struct Case {
    const char* name;
    // Called after block 1 was answered, then after block 2.
    std::function<void(const std::string& path)> after_block1, after_block2;
    bool caught;
  };
  const Case cases[] = {
      {"chmod", [](const std::string& path) {
         std::filesystem::permissions(TransferLink::FileSystemPath(path), std::filesystem::perms::owner_read);
       }, nullptr, false},
      {"touched", [](const std::string& path) {
         const auto file = TransferLink::FileSystemPath(path);
         std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::hours(1));
       }, nullptr, false},
      {"rewritten in place, its time put back", [&](const std::string& path) {
         const auto file = TransferLink::FileSystemPath(path);
         const auto before = std::filesystem::last_write_time(file);
         overwrite(path, 4000, ToBytes("changed"));
         std::filesystem::last_write_time(file, before);
       }, nullptr, true},
      // Block 2 goes out changed, then the file is as it was: a mix of both.
      {"rewritten, then its old bytes written back",
       [&](const std::string& path) { overwrite(path, 2100, ToBytes("changed")); },
       [&](const std::string& path) {
         overwrite(path, 2100, Bytes(image.begin() + 2100, image.begin() + 2107));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferLink link(image);
    link.device.responder = [&, inner = link.device.responder](ScriptedDevice& dev,
                                                              const ScriptedDevice::WriteRecord& w) {
      const size_t seen = link.receiver.data_frames_seen;
      inner(dev, w);
      if (seen == 1 && link.receiver.data_frames_seen == 2 && c.after_block1) c.after_block1(link.path);
      if (seen == 2 && link.receiver.data_frames_seen == 3 && c.after_block2) c.after_block2(link.path);
    };
    SendImage(link.ctx, link.path, umStandard);
    // Windows deletes no read-only file.
    std::filesystem::permissions(TransferLink::FileSystemPath(link.path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);

    EXPECT_TRUE(link.EndsWithEndFrame());
    EXPECT_FALSE(link.state.ImageStream.IsOpen());
    if (c.caught) {
      // Blocks 0..3 were answered; then the end frame, no final frame.
      EXPECT_EQ(link.DataFrames().size(), 4u);
      EXPECT_EQ(link.TransferMessages().back(), "Image file changed during the upload");
      EXPECT_EQ(link.state.LastOutcome, UploadOutcome::FileError);
    } else {
      EXPECT_EQ(link.ImageSent(), WithTrailer(image));
      EXPECT_EQ(link.TransferMessages().back(), "Transmitted:5002 bytes");
      EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Transmitted);
    }
  }
}

TEST(Transfer, AFileReplacedByARenameGoesOutAsItWasWhenOpened) {
  const Bytes image = Pattern(5000);
  TransferLink link(image);
  ChangeTheFileAfterBlock1(link, [&] {
    const std::string other = link.path + ".new";
    std::ofstream(other, std::ios::binary) << std::string(9000, 'z');
    std::error_code error;
    std::filesystem::rename(other, link.path, error);
#ifndef _WIN32
    ASSERT_FALSE(error) << error.message();
#endif
    // Windows may refuse to replace a file that is open; the upload goes on
    // with it all the same.
  });
  SendImage(link.ctx, link.path, umStandard);

  EXPECT_EQ(link.ImageSent(), WithTrailer(image));
  EXPECT_EQ(link.TransferMessages().back(), "Transmitted:5002 bytes");
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Transmitted);
}

// Two receivers of one run read the image opened once for the run. Whatever
// happens to the file between or during their transfers, no two of them
// end up with different complete maps: a file replaced by a rename is sent
// as it was to both; a file written to in place ends, with the end frame,
// every transfer whose bytes it would change before its final frame.
TEST(Transfer, TwoReceiversOfOneRunNeverGetDifferentMaps) {
  enum class When { BetweenTheTwo, DuringTheSecond };
  // An edit in place at the file's start (in block 0), or further on (in block 2).
  enum class Change { RenameOver, EditInPlace, EditInPlaceFurtherOn };
  struct Case {
    const char* name;
    When when;
    Change change;
    bool second_transmitted;
    size_t second_frames;  // data frames the second receiver got
  };
  const Case cases[] = {
      {"renamed over between the two", When::BetweenTheTwo, Change::RenameOver, true, 5},
      {"renamed over during the second", When::DuringTheSecond, Change::RenameOver, true, 5},
      // Refused before its first frame.
      {"edited in place between the two", When::BetweenTheTwo, Change::EditInPlace, false, 0},
      // Block 0 had gone out: the second receiver got the run's image whole.
      {"edited in place behind the second", When::DuringTheSecond, Change::EditInPlace, true, 5},
      // Block 2 went out changed; no final frame.
      {"edited in place ahead of the second", When::DuringTheSecond, Change::EditInPlaceFurtherOn, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes image = Pattern(5000, 7);
    TransferLink first(image, "run_image.bin");
    TransferLink second(Bytes{}, "second_own_name.bin");  // never read: the run's image is
    const auto run_image = OpenImageFile::Open(first.path);
    ASSERT_TRUE(run_image);
    first.state.RunImage = run_image;
    second.state.RunImage = run_image;
    const auto change = [&] {
      if (c.change == Change::RenameOver) {
        const std::string other = first.path + ".new";
        std::ofstream(other, std::ios::binary) << std::string(5000, 'z');
        std::error_code error;
        std::filesystem::rename(other, first.path, error);
#ifndef _WIN32
        ASSERT_FALSE(error) << error.message();
#endif
      } else {
        std::ofstream file(first.path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(c.change == Change::EditInPlace ? 100 : 2100);
        file << "changed";
      }
    };

    SendImage(first.ctx, first.path, umStandard);
    EXPECT_EQ(first.ImageSent(), WithTrailer(image));
    EXPECT_EQ(first.state.LastOutcome, UploadOutcome::Transmitted);

    if (c.when == When::BetweenTheTwo) {
      change();
    } else {
      ChangeTheFileAfterBlock1(second, change);
    }
    SendImage(second.ctx, first.path, umStandard);
    EXPECT_EQ(second.DataFrames().size(), c.second_frames);
    EXPECT_TRUE(second.EndsWithEndFrame());
    EXPECT_FALSE(second.state.ImageStream.IsOpen());
    if (c.second_transmitted) {
      EXPECT_EQ(second.ImageSent(), first.ImageSent());
      EXPECT_EQ(second.state.LastOutcome, UploadOutcome::Transmitted);
    } else {
      // No final frame: the receiver never takes what went out as a whole map.
      EXPECT_EQ(second.TransferMessages().back(), "Image file changed during the upload");
      EXPECT_EQ(second.state.LastOutcome, UploadOutcome::FileError);
    }
  }
}

TEST(Transfer, AFileNamedOutsideAsciiIsSentWhole) {
  const Bytes image = Pattern(3000);
  TransferLink link(image, "\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0-\xC3\xBC.img");
  SendImage(link.ctx, link.path, umStandard);
  EXPECT_EQ(link.ImageSent(), WithTrailer(image));
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::Transmitted);
}

// A file that is no image to send by the time the engine opens it (a map
// tool truncated it after the front end's check, or it grew past what the
// size frame carries) is refused in the front end's words: the receiver,
// in upload mode by now, gets only the end frame that lets it go.
TEST(Transfer, AFileThatCannotBeSentWhenOpenedGetsOnlyTheEndFrame) {
  struct Case {
    const char* name;
    uint64_t size;
    const char* problem;  // after the file's name
  };
  const Case cases[] = {
      {"emptied", 0, ": the file is empty (an empty image would erase the receiver's map)"},
      // Sparse: no disk space is used.
      {"four gibibytes", 4294967296ULL, ": the image is 4 GiB or more, too large to send"},
  };
  for (const Case& c : cases) {
    for (const UploadMode mode : {umStandard, umLegacyPrimary}) {
      SCOPED_TRACE(std::string(c.name) + (mode == umStandard ? " standard" : " legacy"));
      TransferLink link(Pattern(3000));
      std::filesystem::resize_file(TransferLink::FileSystemPath(link.path), c.size);
      SendImage(link.ctx, link.path, mode);
      // Not even the size frame: only the end frame.
      EXPECT_EQ(link.device.Wire(), (Bytes{0x5B, 0x00, 0x00, 0x00, 0x00, 0x5D}));
      EXPECT_EQ(link.TransferMessages(), Messages{link.path + c.problem});
      EXPECT_EQ(link.feedback.Status(), link.path + c.problem);
      EXPECT_FALSE(link.state.ImageStream.IsOpen());
      EXPECT_EQ(link.state.LastOutcome, UploadOutcome::FileError);
      EXPECT_FALSE(link.state.RepairMode);
    }
  }
}

TEST(Transfer, TheLogStaysBoundedAndKeepsWhatCameBefore) {
  TransferLink link(Pattern(700 * 1024 + 10));
  for (int i = 0; i < 5; ++i) link.feedback.LogLine("before " + std::to_string(i));
  int most = 0;
  link.device.before_write = [&](const StopSignal*) {
    most = std::max(most, static_cast<int>(link.feedback.Log().size()));
  };
  SendImage(link.ctx, link.path, umStandard);

  EXPECT_LE(most, 201);
  const auto log = link.feedback.Log();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log[static_cast<size_t>(2 + i)], "before " + std::to_string(i));
  // The newest replies are there, in order, up to the end.
  EXPECT_EQ(log[log.size() - 5], "GPS -> Host: (8E 0 1 8E 0 BB )");  // block 699, 0x2BB
  EXPECT_EQ(log.back(), "Transmitted:716812 bytes");
}

}  // namespace

namespace {

TEST(Transfer, AnEraseThatNeverEndsIsGivenUpAfterFiveMinutes) {
  TransferLink link(Pattern(2500));
  link.receiver.legacy_erase = false;  // the receiver never says it is done
  link.receiver.answer_frames = false;  // nor anything else: every read waits out its 1500 ms
  const uint32_t start = link.clock.TickCount();
  SendImage(link.ctx, link.path, umLegacyPrimary);

  // The size frame and the erase request, then only the end frame.
  const Bytes wire = link.device.Wire();
  ASSERT_EQ(wire.size(), 14u + 1u + 6u);
  EXPECT_EQ(wire[14], 0x69);
  EXPECT_TRUE(link.EndsWithEndFrame());
  EXPECT_TRUE(link.DataFrames().size() == 1u);  // the size frame alone
  const Messages messages = link.TransferMessages();
  EXPECT_EQ(messages, (Messages{"Erasing 200", "Erasing did not end within 5 minutes, terminated.."}));
  EXPECT_EQ(link.feedback.Status(), "Erasing did not end within 5 minutes, terminated..");
  // The end frame is written and not waited for.
  EXPECT_EQ(link.clock.Since(start), 300000u);
  EXPECT_EQ(link.state.LastOutcome, UploadOutcome::ErrorReply);
  EXPECT_FALSE(link.state.ImageStream.IsOpen());
  EXPECT_FALSE(link.state.RepairMode);
}

}  // namespace
