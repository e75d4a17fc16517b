/*
 * Tests for the plug-in base covering channel I/O strings, legal channel counts, connection state
 * and buffer attachment, and the default pass-through processing. They also cover rate and
 * block-size notices, the tick-driven playing heartbeat, host lookup, version numbers and the
 * stereo helpers. Most tests use TestPlug or Rig, which connects every channel and fills input c
 * with (c + 1) * 100. Because of those fill values, each output sum shows which inputs reached it.
 * FakeTicks replaces the tick counter so heartbeat deadlines can be stepped through exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FakeTicks.h"
#include "TestPlug.h"

namespace {

using Configs = std::vector<std::pair<int, int>>;

TEST(ChannelIO, ParsesConfigurationStrings)
{
  struct Case
  {
    const char* str;
    bool ok;
    Configs configs;
    int nIn, nOut;
  };
  // Input and output counts are the largest over all configurations, 4 and 2 for "2-2 4-2".
  const Case cases[] = {
    {"2-2 4-2", true, {{2, 2}, {4, 2}}, 4, 2},
    {"1-1 1-2 2-1 3-1 2-2 4-2", true, {{1, 1}, {1, 2}, {2, 1}, {3, 1}, {2, 2}, {4, 2}}, 4, 2},
    {"0-2", true, {{0, 2}}, 0, 2},
    {"2-2 ", false, {}, 0, 0},   // a trailing blank leaves an empty token
    {"2", false, {}, 0, 0},
    {"a-b", false, {}, 0, 0},
    {"", false, {}, 0, 0},
    {"2-2  4-2", true, {{2, 2}, {4, 2}}, 4, 2},  // numbers may follow extra blanks
  };
  for (const Case& c : cases)
  {
    std::vector<ChannelIO> got;
    int nIn = -1, nOut = -1;
    ASSERT_EQ(ParseChannelIOStr(c.str, &got, &nIn, &nOut), c.ok) << c.str;
    if (!c.ok) continue;
    Configs pairs;
    for (auto& g : got) pairs.emplace_back(g.mIn, g.mOut);
    EXPECT_EQ(pairs, c.configs) << c.str;
    EXPECT_EQ(nIn, c.nIn) << c.str;
    EXPECT_EQ(nOut, c.nOut) << c.str;
  }
  int nIn = -1, nOut = -1;
  std::vector<ChannelIO> none;
  // A null string counts as valid with no configurations, and both counts are set to 0 over the -1
  // sentinels.
  EXPECT_TRUE(ParseChannelIOStr(nullptr, &none, &nIn, &nOut));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(nIn + nOut, 0);
}

TEST(ChannelIO, PlugInBuildsItsChannelsFromTheString)
{
  TestPlug kz1("1-1 1-2 2-1 3-1 2-2 4-2");
  EXPECT_EQ(kz1.NChannelIO(), 6);
  EXPECT_EQ(kz1.NInChannels(), 4);
  EXPECT_EQ(kz1.NOutChannels(), 2);
  TestPlug none(nullptr);
  EXPECT_EQ(none.NChannelIO(), 0);
  EXPECT_EQ(none.NInChannels(), 0);
}

TEST(ChannelIODeathTest, MalformedStringStopsConstruction)
{
  // The threadsafe style runs the death test in a fresh copy of the test program rather than a
  // plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ TestPlug bad("2-2 "); }, "channelIOStrValid");
}

TEST(ChannelIO, LegalIO)
{
  TestPlug xl("2-2 4-2");
  TestPlug kz1("1-1 1-2 2-1 3-1 2-2 4-2");
  struct Case { const TestPlug* plug; int in, out; bool legal; };
  // -1 matches any count on its side, so -1-2 passes, but -1-1 fails because no configuration has
  // one output. kz1 has no 0-0 entry.
  const Case cases[] = {
    {&xl, 2, 2, true},   {&xl, 4, 2, true},   {&xl, -1, 2, true},  {&xl, 4, -1, true},
    {&xl, -1, -1, true}, {&xl, 3, 2, false},  {&xl, 2, 1, false},  {&xl, 1, 1, false},
    {&xl, -1, 1, false}, {&kz1, 1, 2, true},  {&kz1, 3, 1, true},  {&kz1, 3, 2, false},
    {&kz1, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.plug->LegalIO(c.in, c.out), c.legal) << c.in << "-" << c.out;
}

// A plug-in with its channels connected as a host would connect them.
struct Rig
{
  // Each input channel c holds (c + 1) * 100, and outputs start at -1, so untouched samples show.
  explicit Rig(const char* io = "2-2 4-2", int blockSize = 8) : plug(io)
  {
    plug.SetBlockSize(blockSize);
    plug.SetInputChannelConnections(0, plug.NInChannels(), true);
    plug.SetOutputChannelConnections(0, plug.NOutChannels(), true);
    for (int c = 0; c < plug.NInChannels(); ++c)
      in.emplace_back(blockSize, float(c + 1) * 100.f);
    out.assign(plug.NOutChannels(), std::vector<float>(blockSize, -1.f));
  }
  // Pointers are gathered anew on each render because tests reassign the vectors, which moves
  // their storage.
  void Render(int n)
  {
    std::vector<float*> ip, op;
    for (auto& b : in) ip.push_back(b.data());
    for (auto& b : out) op.push_back(b.data());
    plug.AttachInputBuffers(0, (int)ip.size(), ip.data(), n);
    plug.AttachOutputBuffers(0, (int)op.size(), op.data());
    plug.ProcessBuffers(0.f, n);
  }
  TestPlug plug;
  std::vector<std::vector<float>> in, out;
};

TEST(Channels, ConnectedInputsReachTheProcessing)
{
  Rig rig;
  rig.Render(8);
  // TestPlug's output 0 adds inputs 0 and 2, and output 1 adds inputs 1 and 3.
  for (float s : rig.out[0]) EXPECT_EQ(s, 100.f + 300.f);
  for (float s : rig.out[1]) EXPECT_EQ(s, 200.f + 400.f);
}

TEST(Channels, UnconnectedSideChainReadsSilenceAlsoAfterABlockSizeChange)
{
  Rig rig("2-2 4-2", 8);
  // Inputs 2 and 3 are disconnected, so the outputs carry only the main inputs 100 and 200.
  rig.plug.SetInputChannelConnections(2, 2, false);
  rig.Render(8);
  for (float s : rig.out[0]) EXPECT_EQ(s, 100.f);
  for (float s : rig.out[1]) EXPECT_EQ(s, 200.f);

  // After the block grows to 32, disconnected inputs must still supply 32 samples of silence.
  rig.plug.SetBlockSize(32);
  rig.in.assign(4, std::vector<float>(32, 1.f));
  rig.out.assign(2, std::vector<float>(32, -1.f));
  rig.Render(32);
  // Every host input holds 1, yet output 0 is 1 and not 2, because input 2 stays disconnected.
  for (float s : rig.out[0]) EXPECT_EQ(s, 1.f);
  EXPECT_FALSE(rig.plug.IsInChannelConnected(2));
  EXPECT_TRUE(rig.plug.IsInChannelConnected(1));
}

TEST(Channels, AttachSkipsUnconnectedChannels)
{
  Rig rig("2-2 4-2", 4);
  rig.plug.SetInputChannelConnections(1, 1, false);
  rig.plug.SetInputChannelConnections(3, 1, false);
  // Two host buffers for four channels: input 0 takes the first, input 2 the second.
  std::vector<float> a(4, 5.f), b(4, 7.f);
  float* bufs[] = {a.data(), b.data()};
  rig.plug.AttachInputBuffers(0, 4, bufs, 4);
  std::vector<float*> op = {rig.out[0].data(), rig.out[1].data()};
  rig.plug.AttachOutputBuffers(0, 2, op.data());
  rig.plug.ProcessBuffers(0.f, 4);
  for (float s : rig.out[0]) EXPECT_EQ(s, 5.f + 7.f);  // input 0 + input 2
  for (float s : rig.out[1]) EXPECT_EQ(s, 0.f);        // inputs 1 and 3 silent
}

TEST(Channels, UnconnectedOutputWritesIntoScratch)
{
  Rig rig("2-2 4-2", 4);
  rig.plug.SetOutputChannelConnections(1, 1, false);
  rig.Render(4);
  // Output 0 gets 100 + 300; output 1's processing lands in scratch memory, so its host buffer
  // keeps -1.
  for (float s : rig.out[0]) EXPECT_EQ(s, 400.f);
  for (float s : rig.out[1]) EXPECT_EQ(s, -1.f);  // the host buffer is not touched
}

TEST(Channels, ConnectionQueriesAndRangesClip)
{
  TestPlug plug;
  plug.SetBlockSize(4);
  // Channels 2 and 3 get connected; indexes outside the plug-in's four inputs, negative or beyond
  // 3, report unconnected.
  plug.SetInputChannelConnections(2, 100, true);  // clipped to the channel count
  struct Case { int i; bool connected; };
  const Case cases[] = {{-1, false}, {0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {7, false}};
  for (const Case& c : cases) EXPECT_EQ(plug.IsInChannelConnected(c.i), c.connected) << c.i;
  EXPECT_FALSE(plug.IsOutChannelConnected(2));
  // The range -5..0 is clipped to channel 0 alone.
  plug.SetOutputChannelConnections(-5, 6, true);
  EXPECT_TRUE(plug.IsOutChannelConnected(0));
  EXPECT_FALSE(plug.IsOutChannelConnected(1));
}

// The base's own processing: a pass-through.
class PassThroughPlug : public TestHostBase
{
public:
  // No processing override is declared, so the base's own processing runs.
  explicit PassThroughPlug(const char* io)
    : TestHostBase(0, io, 0, "P", "", "M", 0x10000, 1, 2, 0, true, false, false, false) {}
};

TEST(Channels, DefaultProcessingPassesThrough)
{
  struct Case { const char* io; std::vector<float> expected; };
  // Outputs start at -1; inputs hold 10, 20, 30, 40.
  const Case cases[] = {
    {"4-2", {10, 20}},          // extra inputs ignored
    {"2-4", {10, 20, 0, 0}},    // outputs without an input are zeroed
    {"2-2", {10, 20}},
  };
  for (const Case& c : cases)
  {
    PassThroughPlug plug(c.io);
    std::vector<float> in[4], out[4];
    std::vector<float*> ip, op;
    for (int i = 0; i < plug.NInChannels(); ++i) in[i].assign(3, 10.f * (i + 1)), ip.push_back(in[i].data());
    for (int i = 0; i < plug.NOutChannels(); ++i) out[i].assign(3, -1.f), op.push_back(out[i].data());
    plug.ProcessReplacing(ip.data(), op.data(), 3);
    for (int i = 0; i < plug.NOutChannels(); ++i)
      for (float s : out[i]) EXPECT_EQ(s, c.expected[i]) << c.io << " out " << i;
    // The pass-through must leave the input buffers unchanged.
    for (int i = 0; i < plug.NInChannels(); ++i)
      for (float s : in[i]) EXPECT_EQ(s, 10.f * (i + 1)) << c.io;

    std::vector<double> din(3, 0.5), dout(3, -1.0);
    std::vector<double*> dip(plug.NInChannels(), din.data()), dop;
    std::vector<std::vector<double>> douts(plug.NOutChannels(), dout);
    for (auto& d : douts) dop.push_back(d.data());
    plug.ProcessDoubleReplacing(dip.data(), dop.data(), 3);
    for (int i = 0; i < plug.NOutChannels(); ++i)
      EXPECT_EQ(douts[i][0], i < plug.NInChannels() ? 0.5 : 0.0) << c.io;
  }
}

TEST(Notices, RateAndBlockSizeAlwaysNotify)
{
  TestPlug plug;
  plug.ClearRecords();
  plug.SetSampleRate(44100.0);
  plug.SetSampleRate(44100.0);
  plug.SetBlockSize(512);
  plug.SetBlockSize(512);
  // Each set sends a notice even when the value is unchanged, recorded as -100 for the sample rate
  // and -99 for the block size.
  EXPECT_EQ(plug.ParamChanges(), (std::vector<int>{-100, -100, -99, -99}));
  EXPECT_EQ(plug.GetBlockSize(), 512);
  plug.SetSampleRate(96000.0);
  EXPECT_EQ(plug.GetSampleRate(), 96000.0);
  EXPECT_DOUBLE_EQ(plug.GetSamplePeriod(), 1.0 / 96000.0);
  plug.SetLatency(32);
  EXPECT_EQ(plug.GetLatency(), 32);
}

TEST(Heartbeat, DeadlineIsOneBlockPlus50ms)
{
  FakeTicks ticks(5000);
  TestPlug plug;
  plug.SetBlockSize(1024);  // 23.2 ms at 44100 Hz
  EXPECT_FALSE(plug.GetIsPlaying());
  plug.SetIsPlaying(true);
  struct Step { uint32_t at; bool playing; };
  // The deadline is 5000 + 23.2 + 50 = 5073.2, so 5073 still plays and 5074 does not. A tick
  // before the mark, 4000, still counts as playing.
  const Step steps[] = {{5000, true}, {5073, true}, {5074, false}, {4000, true}};
  for (const Step& s : steps)
  {
    ticks.Set(s.at);
    EXPECT_EQ(plug.GetIsPlaying(), s.playing) << s.at;
  }
  plug.SetIsPlaying(false);
  ticks.Set(5000);
  // Clearing the flag stops playing at once, whatever the deadline.
  EXPECT_FALSE(plug.GetIsPlaying());
}

TEST(Heartbeat, SurvivesTheTickWrap)
{
  // The 32-bit counter wraps after 49.7 days; a deadline past the wrap still
  // holds, and audio that stopped long ago never counts as running again
  // (half a wrap, 24.9 days, later a 32-bit difference turns positive).
  FakeTicks ticks(0xFFFFFFF0u);
  TestPlug plug;
  plug.SetBlockSize(441);  // 10 ms
  plug.SetIsPlaying(true);  // deadline 0xFFFFFFF0 + 60, past the 32-bit wrap
  struct Step { uint64_t at; bool playing; };
  const uint64_t wrap = 0x100000000ull, deadline = 0xFFFFFFF0ull + 60;
  // The deadline 0xFFFFFFF0 + 60 equals wrap + 44, so wrap + 44 is the last playing tick. The
  // later rows sit at and beyond half a wrap past the deadline.
  const Step steps[] = {{0xFFFFFFF0u, true},  {0xFFFFFFFFu, true},          {wrap, true},
                        {wrap + 44, true},    {wrap + 45, false},           {wrap + 0x7FFFFFFFu, false},
                        {deadline + 0x80000000ull, false}, {deadline + 0x80000001ull, false},
                        {deadline + 0xC0000000ull, false}, {deadline + wrap, false}};
  for (const Step& s : steps)
  {
    ticks.Set(s.at);
    EXPECT_EQ(plug.GetIsPlaying(), s.playing) << s.at;
  }
}

TEST(Heartbeat, ProcessingMarksPlaying)
{
  FakeTicks ticks(100);
  Rig rig("2-2 4-2", 4410);  // 100 ms blocks
  EXPECT_FALSE(rig.plug.GetIsPlaying());
  rig.Render(4410);
  EXPECT_TRUE(rig.plug.GetIsPlaying());
  ticks.Advance(150);
  // Rendering at tick 100 with 100 ms blocks sets the deadline at 100 + 100 + 50 = 250, so tick
  // 250 plays and 251 does not.
  EXPECT_TRUE(rig.plug.GetIsPlaying());
  ticks.Advance(1);
  EXPECT_FALSE(rig.plug.GetIsPlaying());
}

TEST(Host, LookUpHostTable)
{
  struct Case { const char* name; int code; };
  const Case cases[] = {
    {"com.apple.logic10", 21}, {"Apple LOGIC Pro", 21}, {"Example Live Logic", 9},
    {"com.example.reaper", 1}, {"Example Cubase Nuendo", 3}, {"com.example.Sound Forge", 23},
    {"com.apple.audio.aulab", 14}, {"", 0}, {nullptr, 0}, {"unknown", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LookUpHost(c.name), c.code) << (c.name ? c.name : "null");

  TestPlug plug;
  // Before SetHost the host is -1, not the unknown code 0.
  EXPECT_EQ(plug.GetHost(), -1);
  plug.SetHost("com.example.reaper", 0x50203);
  EXPECT_EQ(plug.GetHost(), 1);
  EXPECT_EQ(plug.GetHostVersion(false), 0x50203);
  // The decimal form is major * 10000 + minor * 100 + patch: 5, 2, 3 give 50203.
  EXPECT_EQ(plug.GetHostVersion(true), 50203);
  char text[16];
  plug.GetHostVersionStr(text);
  EXPECT_STREQ(text, "v5.02");
}

TEST(Versions, PackedAndDecimal)
{
  TestPlug plug;
  EXPECT_EQ(plug.GetEffectVersion(false), 0x10013);
  // 0x10013 splits into 1, 0 and 0x13 = 19, giving 10019. 0x0203FF gives 2 * 10000 + 3 * 100 + 255
  // = 20555.
  EXPECT_EQ(plug.GetEffectVersion(true), 10019);
  int major, minor, patch;
  IPlugBase::GetVersionParts(0x0203FF, &major, &minor, &patch);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 3);
  EXPECT_EQ(patch, 255);
  EXPECT_EQ(IPlugBase::GetDecimalVersion(0x0203FF), 20555);
  char text[16];
  plug.GetEffectVersionStr(text);
  // The text shows only major and two-digit minor.
  EXPECT_STREQ(text, "v1.00");
}

TEST(PlugBase, NamesAreCopiedWithBounds)
{
  const std::string longName(300, 'k');
  PassThroughPlug small("2-2");
  TestHostBase plug(1, "2-2", 0, longName.c_str(), nullptr, longName.c_str(), 1, 2, 3, 4, true,
                    false, true, false);
  // Names keep their first 127 characters, and a null product name becomes empty.
  EXPECT_EQ(std::string(plug.GetEffectName()), longName.substr(0, 127));
  EXPECT_STREQ(plug.GetProductName(), "");
  EXPECT_EQ(std::string(plug.GetMfrName()), longName.substr(0, 127));
  EXPECT_EQ(plug.GetLatency(), 4);
  EXPECT_TRUE(plug.DoesStateChunks());
  // The plug-in has one parameter, so index 1 and -1 give null.
  EXPECT_EQ(plug.GetParam(1), nullptr);
  EXPECT_EQ(plug.GetParam(-1), nullptr);
  EXPECT_NE(plug.GetParam(0), nullptr);
}

TEST(PlugBase, MidiGoesOutThroughTheHost)
{
  TestPlug plug;
  IMidiMsg msg(3, 0x90, 60, 100);
  // TestPlug's SentMidi records the message, showing that ProcessMidiMsg passes it on to the host.
  plug.ProcessMidiMsg(&msg);
  ASSERT_EQ(plug.SentMidi().size(), 1u);
  EXPECT_EQ(plug.SentMidi()[0].mData1, 60);
  char name[8] = "x";
  EXPECT_FALSE(plug.MidiNoteName(60, name));
  // MidiNoteName reports no name and clears the buffer.
  EXPECT_STREQ(name, "");
}

TEST(PlugBase, StereoHelpers)
{
  TestHostBase none(0, nullptr, 0, "P", "", "M", 1, 1, 1, 0, true, false, false, false);
  none.SetBlockSize(16);
  // A plug-in without configurations becomes 2-2 with both channels connected.
  none.ForceZeroIOToStereoIO();
  EXPECT_EQ(none.NInChannels(), 2);
  EXPECT_TRUE(none.LegalIO(2, 2));
  EXPECT_TRUE(none.IsInChannelConnected(1));
  EXPECT_TRUE(none.IsOutChannelConnected(1));
  // The new channels have scratch buffers of the block size: a channel
  // disconnected now reads silence.
  none.SetInputChannelConnections(1, 1, false);
  std::vector<float> in0(16, 1.f), out0(16, -1.f), out1(16, -1.f);
  float* ip[] = {in0.data()};
  float* op[] = {out0.data(), out1.data()};
  // Channel 1 is disconnected, so one host buffer serves the two inputs.
  none.AttachInputBuffers(0, 2, ip, 16);
  none.AttachOutputBuffers(0, 2, op);
  none.ProcessBuffers(0.f, 16);
  EXPECT_EQ(out0, std::vector<float>(16, 1.f));
  EXPECT_EQ(out1, std::vector<float>(16, 0.f));

  TestPlug four;
  four.SetInputChannelConnections(0, 4, true);
  // Only channels 0 and 1 stay connected.
  four.LimitToStereoIO();
  EXPECT_TRUE(four.IsInChannelConnected(1));
  EXPECT_FALSE(four.IsInChannelConnected(2));
}

}  // namespace
