/*
 * Tests for parameter state chunks, the preset list, banks, building presets from argument lists
 * and the source dump. The list covers placeholders, default presets, restoring by index or name,
 * and user preset names. SmallPlug has three double parameters and records each OnParamChange, so
 * tests can check which notifications a load sends. Doubles packs raw values into a chunk, so
 * malformed state can be fed to UnserializeParams.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "TestPlug.h"

namespace {

using namespace testplug;

class SmallPlug : public TestHostBase
{
public:
  explicit SmallPlug(int nPresets = 1)
    : TestHostBase(3, "2-2", nPresets, "Small", "", "M", 0x10013, 1, 2, 0, true, false, false,
                   false)
  {
    GetParam(0)->InitDouble("A", 0.0, -10.0, 10.0, 0.1, "");
    GetParam(1)->InitDouble("B", 5.0, 1.0, 10.0, 0.1, "");
    GetParam(2)->InitDouble("C", 5.0, 2.0, 10.0, 0.1, "");
  }
  void OnParamChange(int idx) override
  {
    // The mutex is recursive, so the same thread may take it again.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    changes.push_back(idx);
  }
  std::vector<double> Values()
  {
    return {GetParam(0)->Value(), GetParam(1)->Value(), GetParam(2)->Value()};
  }
  std::vector<int> changes;
};

ByteChunk Doubles(std::vector<double> v)
{
  ByteChunk c;
  for (double& d : v) c.Put(&d);
  return c;
}

TEST(ParamState, SerializeRoundTrip)
{
  SmallPlug a;
  a.GetParam(0)->SetValue(-3.5);
  a.GetParam(1)->SetValue(9.0);
  ByteChunk chunk;
  ASSERT_TRUE(a.SerializeParams(&chunk));
  // Three parameters of eight bytes each.
  EXPECT_EQ(chunk.Size(), 24);

  SmallPlug b;
  // The return value is the position after the last value read.
  EXPECT_EQ(b.UnserializeParams(&chunk, 0), 24);
  EXPECT_EQ(b.Values(), (std::vector<double>{-3.5, 9.0, 5.0}));
  EXPECT_EQ(b.GetParam(1)->Pending(), 9.0);
  // Loading notifies each parameter once, in index order.
  EXPECT_EQ(b.changes, (std::vector<int>{0, 1, 2}));

  // Every parameter type of the test plug-in survives the dump.
  TestPlug t1, t2;
  t1.GetParam(kBool)->SetValue(0);
  t1.GetParam(kEnum)->SetValue(3);
  t1.GetParam(kFreq)->SetValue(440.0);
  t1.GetParam(kPower)->SetNormalized(0.3);
  ByteChunk c2;
  t1.SerializeState(&c2);
  EXPECT_EQ(t2.UnserializeState(&c2, 0), c2.Size());
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(t2.GetParam(i)->Value(), t1.GetParam(i)->Value()) << i;
}

TEST(ParamState, ShortBadAndOutOfRangeChunks)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytesOrEmpty;
    std::vector<double> doubles;
    int start;
    int expectedPos;
    std::vector<double> expected;
  };
  // Starting values: 1, 2, 3.
  const Case cases[] = {
    {"short: third value missing becomes 0 clamped", {}, {4, 6}, 0, -1, {4, 6, 2}},
    {"extra bytes are left alone", {}, {4, 6, 8, 99}, 0, 24, {4, 6, 8}},
    {"outside the range is clamped", {}, {-50, 50, 0}, 0, 24, {-10, 10, 2}},
    {"NaN keeps the value", {}, {nan, 7, nan}, 0, 24, {1, 7, 3}},
    {"negative start changes nothing", {}, {4, 6, 8}, -1, -1, {1, 2, 3}},
    {"start offset", {}, {0, 4, 6, 8}, 8, 32, {4, 6, 8}},
    {"half a value", {1, 2, 3}, {}, 0, -1, {0, 2, 3}},
  };
  for (const Case& c : cases)
  {
    SmallPlug p;
    p.GetParam(0)->SetValue(1);
    p.GetParam(1)->SetValue(2);
    p.GetParam(2)->SetValue(3);
    ByteChunk chunk = Doubles(c.doubles);
    if (!c.bytesOrEmpty.empty()) chunk.PutBytes(c.bytesOrEmpty.data(), (int)c.bytesOrEmpty.size());
    EXPECT_EQ(p.UnserializeParams(&chunk, c.start), c.expectedPos) << c.what;
    EXPECT_EQ(p.Values(), c.expected) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.GetParam(i)->Pending(), c.expected[i]) << c.what;
    EXPECT_EQ(p.changes, (std::vector<int>{0, 1, 2})) << c.what;
  }
}

TEST(Presets, ConstructorNamesPlaceholders)
{
  SmallPlug p(3);
  ASSERT_EQ(p.NPresets(), 3);
  // Placeholders are numbered from 1, and out-of-range indexes give an empty name.
  EXPECT_STREQ(p.GetPresetName(0), "- 1 -");
  EXPECT_STREQ(p.GetPresetName(2), "- 3 -");
  EXPECT_STREQ(p.GetPresetName(3), "");
  EXPECT_STREQ(p.GetPresetName(-1), "");
  EXPECT_FALSE(p.IsPresetInitialized(0));
}

TEST(Presets, MakeDefaultPresetUsesOnlyFreePlaceholders)
{
  SmallPlug p(1);
  // Asking for three defaults on one slot fills only that slot.
  p.MakeDefaultPreset("-", 3);
  EXPECT_EQ(p.NPresets(), 1);
  EXPECT_STREQ(p.GetPresetName(0), "-");
  EXPECT_TRUE(p.IsPresetInitialized(0));

  SmallPlug q(2);
  // A null name becomes "Default"; slot 1 stays an uninitialized placeholder until pruning removes
  // it.
  q.MakeDefaultPreset(nullptr, 1);
  EXPECT_STREQ(q.GetPresetName(0), "Default");
  EXPECT_STREQ(q.GetPresetName(1), "- 2 -");
  q.PruneUninitializedPresets();
  EXPECT_EQ(q.NPresets(), 1);
  EXPECT_STREQ(q.GetPresetName(0), "Default");
}

TEST(Presets, RestoreByIndexAndName)
{
  SmallPlug p(3);
  p.GetParam(0)->SetValue(-1);
  p.MakeDefaultPreset("first", 1);
  p.GetParam(0)->SetValue(7);
  p.MakeDefaultPreset("twin", 1);
  p.GetParam(0)->SetValue(8);
  p.MakeDefaultPreset("twin", 1);
  p.GetParam(0)->SetValue(0);
  p.changes.clear();

  EXPECT_TRUE(p.RestorePreset(0));
  EXPECT_EQ(p.GetParam(0)->Value(), -1);
  EXPECT_EQ(p.GetCurrentPresetIdx(), 0);
  // Restoring notifies all three parameters.
  EXPECT_EQ(p.changes, (std::vector<int>{0, 1, 2}));

  EXPECT_TRUE(p.RestorePreset("twin"));  // the first of two with that name
  EXPECT_EQ(p.GetParam(0)->Value(), 7);
  EXPECT_EQ(p.GetCurrentPresetIdx(), 1);

  struct Fail { int idx; const char* name; };
  const Fail fails[] = {{-1, nullptr}, {3, nullptr}, {0, ""}, {0, "missing"}};
  for (const Fail& f : fails)
  {
    bool ok = f.name ? p.RestorePreset(f.name) : p.RestorePreset(f.idx);
    EXPECT_FALSE(ok);
    EXPECT_EQ(p.GetCurrentPresetIdx(), 1);
  }
  EXPECT_FALSE(p.RestorePreset((const char*)nullptr));
}

TEST(Presets, RestoringAPlaceholderCapturesTheCurrentState)
{
  SmallPlug p(3);
  p.MakeDefaultPreset("-", 1);
  // C is set to 9 before slot 1 is restored, so the placeholder stores 9, which the restore by its
  // new name brings back.
  p.GetParam(2)->SetValue(9);
  EXPECT_TRUE(p.RestorePreset(1));
  EXPECT_STREQ(p.GetPresetName(1), "user preset 1");
  EXPECT_EQ(p.GetCurrentPresetIdx(), 1);
  EXPECT_TRUE(p.IsPresetInitialized(1));
  EXPECT_TRUE(p.RestorePreset(2));
  EXPECT_STREQ(p.GetPresetName(2), "user preset 2");

  p.GetParam(2)->SetValue(3);
  EXPECT_TRUE(p.RestorePreset("user preset 1"));
  EXPECT_EQ(p.GetParam(2)->Value(), 9);
}

TEST(Presets, DefaultUserPresetNameCountsContainingNames)
{
  IPresetList list;
  EXPECT_EQ(MakeDefaultUserPresetName(&list), "user preset 1");
  for (const char* n : {"my user preset", "User Preset", "user preset 7", "other"})
  {
    list.push_back(std::make_unique<IPreset>());
    list.back()->mName = n;
  }
  // Only the two names containing lowercase "user preset" count, so the next is 3; "User Preset"
  // differs in case.
  EXPECT_EQ(MakeDefaultUserPresetName(&list), "user preset 3");
  // New entries start uninitialized, so the first is returned.
  EXPECT_EQ(GetNextUninitializedPreset(&list), list[0].get());
  for (auto& p : list) p->mInitialized = true;
  EXPECT_EQ(GetNextUninitializedPreset(&list), nullptr);
}

TEST(Presets, BankRoundTripAndHelpers)
{
  SmallPlug a(2);
  a.GetParam(0)->SetValue(2);
  a.MakeDefaultPreset("one", 1);
  ByteChunk bank;
  ASSERT_TRUE(a.SerializePresets(&bank));

  SmallPlug b(2);
  int pos = b.UnserializePresets(&bank, 0);
  EXPECT_EQ(pos, bank.Size());
  EXPECT_STREQ(b.GetPresetName(0), "one");
  EXPECT_TRUE(b.IsPresetInitialized(0));
  EXPECT_FALSE(b.IsPresetInitialized(1));
  // Parameter 0 reads 2 after the load, so loading the bank also applied the stored values of
  // "one".
  EXPECT_EQ(b.GetParam(0)->Value(), 2);

  b.GetParam(0)->SetValue(4);
  // The current preset takes the present values and the new name.
  b.ModifyCurrentPreset("renamed");
  b.GetParam(0)->SetValue(0);
  EXPECT_TRUE(b.RestorePreset("renamed"));
  EXPECT_EQ(b.GetParam(0)->Value(), 4);

  SmallPlug none(0);
  none.EnsureDefaultPreset();
  EXPECT_EQ(none.NPresets(), 1);
  EXPECT_STREQ(none.GetPresetName(0), "Default");
}

TEST(Presets, MakePresetFromArguments)
{
  TestPlug p("2-2 4-2", 2);
  // Values follow parameter order: kBool 0, kInt 2, kEnum 3, kGain -6, and so on up to kFormatted
  // 20.
  EXPECT_TRUE(p.MakePreset("args", 0, 2, 3, -6.0, 10.0, 50.0, 100.0, 20.0));
  // The count 2 is followed by that many index and value pairs.
  EXPECT_TRUE(p.MakePresetFromNamedParams("named", 2, kInt, 7, kGain, 12.5));
  p.ClearRecords();
  ASSERT_TRUE(p.RestorePreset("args"));
  EXPECT_EQ(p.GetParam(kBool)->Value(), 0);
  EXPECT_EQ(p.GetParam(kInt)->Value(), 2);
  EXPECT_EQ(p.GetParam(kGain)->Value(), -6.0);
  EXPECT_EQ(p.GetParam(kFormatted)->Value(), 20.0);
  ASSERT_TRUE(p.RestorePreset("named"));
  EXPECT_EQ(p.GetParam(kInt)->Value(), 7);
  EXPECT_EQ(p.GetParam(kGain)->Value(), 12.5);
  EXPECT_EQ(p.GetParam(kBool)->Value(), 1);  // not named: the value at creation
  // Both slots are taken, so there is no room.
  EXPECT_FALSE(p.MakePreset("no room", 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0));
}

TEST(Presets, DumpPresetSrcCodeOncePerProcess)
{
  TestPlug p;
  const char* names[] = {"kBool", "kInt", "kEnum", "kGain", "kPower", "kMid", "kFreq", "kTime"};
  // This process's own file: copies of the program may run at once.
  std::string path = ::testing::TempDir() + "preset_dump_" + std::to_string(::getpid()) + ".txt";
  ASSERT_TRUE(p.DumpPresetSrcCode(path.c_str(), names));
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  // Booleans print as true or false, integer kinds without decimals and the rest with two.
  EXPECT_EQ(ss.str(),
            "  MakePresetFromNamedParams(\"name\", 7,\n    kBool, true,\n    kInt, 3,\n    kEnum, 1,\n"
            "    kGain, 0.00,\n    kPower, 50.00,\n    kMid, 25.00,\n    kFreq, 1000.00);\n");
  // A second dump in the same process fails.
  EXPECT_FALSE(p.DumpPresetSrcCode(path.c_str(), names));
  std::remove(path.c_str());
}

}  // namespace
