// WAV files, property lists and the test-signal measures the host relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "TestFolder.h"
#include "kzhost/AudioFile.h"
#include "kzhost/Plist.h"
#include "kzhost/Signals.h"

namespace fs = std::filesystem;
using namespace kzhost;

// Two 1000-frame channels at 48000 Hz go through each format. Float32 keeps out-of-range samples
// exactly. The 24-bit and 16-bit files clamp them to full scale and may differ by one quantization
// step: 1/8388608 for 24-bit and 1/32768 for 16-bit.
TEST(WavFiles, RoundTripKeepsSamplesPerFormat) {
  const kztest::TestFolder dir("kzhost_io_");
  Planar in = {signals::Sine(440, 0.9, 48000, 1000), signals::Noise(0.5, 1000, 3)};
  // These two planted samples test clipping in both directions: frame 10 of channel 0 and frame 20
  // of channel 1.
  in[0][10] = 1.5f;   // past full scale
  in[1][20] = -2.0f;
  struct Case {
    SampleFormat format;
    double tolerance;
    float high, low;  // what 1.5 and -2 read back as
  };
  for (const Case c : {Case{SampleFormat::Float32, 0.0, 1.5f, -2.0f}, Case{SampleFormat::Pcm24, 1.0 / 8388608.0, 1.0f, -1.0f},
                       Case{SampleFormat::Pcm16, 1.0 / 32768.0, 1.0f, -1.0f}}) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const auto path = (dir / "rt.wav").string();
    std::string error;
    ASSERT_TRUE(WriteWavFile(path, in, 48000, c.format, error)) << error;
    Planar out;
    double rate = 0;
    ASSERT_TRUE(ReadWavFile(path, out, rate, error)) << error;
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), 1000u);
    EXPECT_NEAR(out[0][10], c.high, 1e-4);  // clipped, never wrapped to negative
    EXPECT_NEAR(out[1][20], c.low, 1e-4);
    // The loop starts at frame 100, so the planted frames 10 and 20 are judged only by the
    // clipping checks above.
    for (size_t i = 100; i < 1000; ++i) {
      // Float32 has zero tolerance, so the 1e-9 slack is all the difference it is allowed.
      ASSERT_NEAR(out[0][i], in[0][i], c.tolerance + 1e-9) << i;
      ASSERT_NEAR(out[1][i], in[1][i], c.tolerance + 1e-9) << i;
    }
  }
}

// A NaN and an infinity written to a 24-bit file are each counted once and stored as 0. The finite
// neighbours keep their value.
TEST(WavFiles, NonFiniteSamplesBecomeZeroInIntegerFilesAndAreCounted) {
  const kztest::TestFolder dir("kzhost_io_");
  Planar in = {std::vector<float>(64, 0.25f)};
  in[0][3] = std::numeric_limits<float>::quiet_NaN();
  in[0][4] = std::numeric_limits<float>::infinity();
  WavWriter w;
  std::string error;
  ASSERT_TRUE(w.Open((dir / "nan.wav").string(), 1, 44100, SampleFormat::Pcm24, error)) << error;
  ASSERT_TRUE(w.Write(in, 0, 64, error)) << error;
  // The count is read before Close, while the writer is still open.
  EXPECT_EQ(w.NonFiniteReplaced(), 2);
  ASSERT_TRUE(w.Close(error));
  Planar out;
  double rate = 0;
  ASSERT_TRUE(ReadWavFile((dir / "nan.wav").string(), out, rate, error));
  EXPECT_EQ(out[0][3], 0.0f);
  EXPECT_EQ(out[0][4], 0.0f);
  EXPECT_NEAR(out[0][5], 0.25f, 1e-6);
}

// Three channels written in uneven pieces, long enough to span the writer's
// internal chunks: every sample lands on its own channel and frame, and the
// writer's counts and levels are those of the file read back.
TEST(WavFiles, IntegerWritesInPiecesKeepEveryChannelInPlace) {
  const kztest::TestFolder dir("kzhost_io_");
  const size_t frames = 9001;
  Planar in = {signals::Noise(1.2, frames, 1), signals::Sine(50, 0.5, 48000, frames), signals::Noise(1e-3, frames, 2)};
  // The NaN at frame 4095 and the infinity at frame 4096 sit on either side of a multiple of 4096.
  // The 7.0 near the end must be clipped.
  in[0][4095] = std::numeric_limits<float>::quiet_NaN();
  in[1][4096] = -std::numeric_limits<float>::infinity();
  in[2][8999] = 7.0f;
  // These are the expected clip figures: the number of finite samples beyond ±1 in any channel,
  // and the largest such magnitude.
  int64_t over = 0;
  double overPeak = 0;
  for (const auto& ch : in)
    for (float v : ch)
      if (std::isfinite(v) && std::fabs(v) > 1.0f) {
        ++over;
        overPeak = std::max(overPeak, std::fabs(static_cast<double>(v)));
      }
  for (const SampleFormat format : {SampleFormat::Pcm16, SampleFormat::Pcm24}) {
    SCOPED_TRACE(static_cast<int>(format));
    const double full = format == SampleFormat::Pcm16 ? 32768.0 : 8388608.0;
    const auto path = (dir / "pieces.wav").string();
    WavWriter w;
    std::string error;
    ASSERT_TRUE(w.Open(path, 3, 48000, format, error)) << error;
    size_t at = 0;
    // The pieces add up to 9001 frames (1+7+4096+5+4097+795). Some are larger than 4096, and most
    // start away from any multiple of it.
    for (const size_t piece : {1u, 7u, 4096u, 5u, 4097u, 795u}) {
      ASSERT_TRUE(w.Write(in, static_cast<int64_t>(at), static_cast<int64_t>(piece), error)) << error;
      at += piece;
    }
    ASSERT_EQ(at, frames);
    EXPECT_EQ(w.NonFiniteReplaced(), 2);
    EXPECT_EQ(w.Clipped(), over);
    EXPECT_EQ(w.ClippedPeak(), overPeak);
    // Peak and RMS are taken from the writer before Close, to be compared with the file as read
    // back.
    const double peak = w.StoredPeak(), rms = w.StoredRms();
    ASSERT_TRUE(w.Close(error)) << error;

    Planar out;
    double rate = 0;
    ASSERT_TRUE(ReadWavFile(path, out, rate, error)) << error;
    ASSERT_EQ(out.size(), 3u);
    double filePeak = 0, squares = 0;
    for (size_t c = 0; c < 3; ++c) {
      ASSERT_EQ(out[c].size(), frames);
      for (size_t f = 0; f < frames; ++f) {
        const float v = in[c][f];
        // This is the expected stored step. A finite sample is scaled by full scale, rounded to
        // nearest and clamped to [-full, full-1]; a non-finite one becomes 0. For example, 7.0 in
        // 16-bit gives 229376, clamped to 32767.
        const double step = std::isfinite(v) ? std::clamp(std::nearbyint(v * full), -full, full - 1) : 0.0;
        // The exact comparison holds only if the reader divides by the same full scale that the
        // writer multiplied by.
        ASSERT_EQ(out[c][f] * full, step) << "channel " << c << ", frame " << f;
        filePeak = std::max(filePeak, std::fabs(static_cast<double>(out[c][f])));
        squares += static_cast<double>(out[c][f]) * out[c][f];
      }
    }
    // The writer's levels must match the stored, quantized samples: peak exactly, and RMS over all
    // 3 × 9001 samples.
    EXPECT_EQ(peak, filePeak);
    EXPECT_NEAR(rms, std::sqrt(squares / (3.0 * frames)), 1e-12);
  }
}

TEST(WavFiles, BadInputsGiveAMessageNamingTheFile) {
  const kztest::TestFolder dir("kzhost_io_");
  std::ofstream(dir / "text.wav") << "this is not audio at all, just words in a file";
  {
    // A valid header whose data chunk is cut short.
    std::string error;
    ASSERT_TRUE(WriteWavFile((dir / "full.wav").string(), {signals::Noise(0.5, 4000, 1)}, 44100,
                             SampleFormat::Pcm24, error));
    std::ifstream f(dir / "full.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    // Keeping the first half of the bytes leaves the header whole but cuts the data chunk to
    // roughly half its 4000 frames.
    std::ofstream(dir / "cut.wav", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  std::ofstream(dir / "empty.wav");
  fs::create_directories(dir / "folder.wav");
  // Each file is unreadable in its own way: missing.wav is never created, text.wav holds words,
  // empty.wav has no bytes, and folder.wav is a directory. Every error must name the file.
  for (const char* name : {"missing.wav", "text.wav", "empty.wav", "folder.wav"}) {
    SCOPED_TRACE(name);
    WavReader r;
    std::string error;
    EXPECT_FALSE(r.Open((dir / name).string(), error));
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  // The truncated file opens and reads what it holds, no more.
  Planar out;
  double rate = 0;
  std::string error;
  ASSERT_TRUE(ReadWavFile((dir / "cut.wav").string(), out, rate, error)) << error;
  EXPECT_GT(out[0].size(), 1000u);
  EXPECT_LT(out[0].size(), 4000u);
}

// The values cover a positive and a negative Int, a string with XML special characters and UTF-8,
// 300 bytes cycling in steps of 7 modulo 256, empty data, and an array holding a Real and an empty
// string.
TEST(PropertyList, RoundTripKeepsEveryValueType) {
  PlistValue root;
  root.dict.emplace_back("version", PlistValue::Int(0x10013));
  root.dict.emplace_back("negative", PlistValue::Int(-5));
  root.dict.emplace_back("name", PlistValue::Str("<A & B> \"q\" 'x' \xC3\xA9"));
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  root.dict.emplace_back("data", PlistValue::Bytes(bytes));
  root.dict.emplace_back("empty", PlistValue::Bytes({}));
  PlistValue real;
  real.type = PlistValue::Type::Real;
  real.real = 0.1;
  PlistValue arr;
  arr.type = PlistValue::Type::Array;
  arr.array = {real, PlistValue::Str("")};
  root.dict.emplace_back("list", arr);

  PlistValue back;
  std::string error;
  ASSERT_TRUE(ParsePlistXml(WritePlistXml(root), back, error)) << error;
  // Comparing the rewritten XML checks every entry, with its order and type, not just the few
  // looked up below.
  EXPECT_EQ(WritePlistXml(back), WritePlistXml(root));
  EXPECT_EQ(back.Find("name")->string, root.Find("name")->string);
  EXPECT_EQ(back.Find("data")->data, bytes);
  EXPECT_EQ(back.Find("version")->integer, 0x10013);
  // The real must come back equal, not just near, so its written form must keep every bit of 0.1.
  EXPECT_EQ(back.Find("list")->array[0].real, 0.1);
}

TEST(PropertyList, MalformedDocumentsAreRefused) {
  // Each text is broken one way: empty; an unclosed root; a key with no value; a value with no
  // key; junk after digits; invalid base64; an unknown entity; an unclosed string; a missing
  // closing root tag.
  const char* bad[] = {
      "",
      "<plist>",
      "<plist version=\"1.0\"><dict><key>a</key></dict></plist>",
      "<plist><dict><integer>1</integer></dict></plist>",
      "<plist><integer>12x</integer></plist>",
      "<plist><data>@@@@</data></plist>",
      "<plist><string>a &bogus; b</string></plist>",
      "<plist><string>unterminated</plist>",
      "<plist><dict><key>a</key><integer>1</integer></dict>",
  };
  for (const char* text : bad) {
    PlistValue v;
    std::string error;
    EXPECT_FALSE(ParsePlistXml(text, v, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // Deep nesting is refused instead of exhausting the stack.
  std::string deep = "<plist>";
  // The 10000 arrays are never closed, so only a depth limit can refuse this text before the end.
  for (int i = 0; i < 10000; ++i) deep += "<array>";
  PlistValue v;
  std::string error;
  EXPECT_FALSE(ParsePlistXml(deep, v, error));
}

TEST(PropertyList, Base64MatchesKnownEncodings) {
  // The cases cover padding: one leftover byte ends in "==", two leftover bytes end in "=", and
  // whole groups of three end in none.
  const std::pair<const char*, const char*> table[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : table) {
    const std::vector<uint8_t> bytes(plain, plain + std::strlen(plain));
    EXPECT_EQ(Base64Encode(bytes), encoded);
    std::vector<uint8_t> back;
    ASSERT_TRUE(Base64Decode(encoded, back));
    EXPECT_EQ(back, bytes);
  }
  std::vector<uint8_t> out;
  // Padding followed by more data must be refused.
  EXPECT_FALSE(Base64Decode("Zg==Zg==", out));
}

TEST(Signals, MeasureSeparatesNonFiniteAndDenormalSamples) {
  std::vector<float> v = {0.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(), 0.0f};
  // NaN and infinity are counted as nonFinite and denorm_min as denormal. The peak, 1.0, comes
  // from -1.0.
  const auto l = signals::Measure(v.data(), v.size());
  EXPECT_EQ(l.peak, 1.0);
  EXPECT_EQ(l.nonFinite, 2);
  EXPECT_EQ(l.denormal, 1);
  // The RMS divides by 4, not 6: the two non-finite samples are left out, while the zero and the
  // denormal are kept.
  EXPECT_NEAR(l.rms, std::sqrt((0.25 + 1.0) / 4.0), 1e-12);
  // Every named signal is deterministic and finite.
  for (const auto& name : signals::SignalNames()) {
    Planar a, b;
    ASSERT_TRUE(signals::Make(name, 44100, 0.5, 2, a));
    ASSERT_TRUE(signals::Make(name, 44100, 0.5, 2, b));
    EXPECT_EQ(a, b) << name;
    EXPECT_EQ(signals::Measure(a).nonFinite, 0) << name;
    EXPECT_LE(signals::Measure(a).peak, 1.0) << name;
  }
}
