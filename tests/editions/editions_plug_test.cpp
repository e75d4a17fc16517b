// The KZMS-1 and KZ-1 plug-in classes side by side in one process: their
// identities, state and preset files, and a preset of one refused by the
// other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "KZ1.h"
#include "KZMS1.h"
#include "VLFileDialog.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a folder named after the process id, wiped before and after the test, and both
// configuration domain variables point at it so no configuration file lands outside it.
class EditionPlugs : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kz_editions_" + std::to_string(getpid()));
    // Removing first clears anything left by an earlier run that had the same process id.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The configuration file goes to the test's own folder.
    setenv("KZ_USER_DOMAIN_DIR", dir.c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", dir.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  template <class Plug>
  std::unique_ptr<Plug> make() {
    // The pointer VLMakePlug returns is cast to the edition's class, and the unique_ptr then
    // deletes each instance at the end of its test.
    return std::unique_ptr<Plug>(
        static_cast<Plug*>(VLMakePlug<Plug>("com.veltrano.kz.test", "KZTest_View")));
  }
  // Plain values in index order, so two vectors are equal only when the parameter counts match and
  // every value matches bit for bit.
  static std::vector<double> values(IPlugBase& p) {
    std::vector<double> v;
    for (int i = 0; i < p.NParams(); ++i) v.push_back(p.GetParam(i)->Value());
    return v;
  }
  // Parameters spread over their ranges, switches alternating.
  static void moveAll(IPlugBase& p) {
    // Even and odd indices fall on opposite sides of the range: i=0 gives 0.81, i=1 gives 0.28,
    // i=2 gives 0.79, i=3 gives 0.30; at the KZMS-1's last two, i=18 gives 0.63 and i=19 gives
    // 0.46, so every value stays inside 0..1.
    for (int i = 0; i < p.NParams(); ++i) p.GetParam(i)->SetNormalized(i % 2 ? 0.27 + 0.01 * i : 0.81 - 0.01 * i);
  }

  fs::path dir;
};

}  // namespace

TEST_F(EditionPlugs, IdentitiesAreTheEditionsOwn) {
  auto a = make<KZMS1>();
  auto b = make<KZ1>();
  EXPECT_EQ(a->NParams(), 20);
  EXPECT_EQ(b->NParams(), 17);
  EXPECT_EQ(a->NInChannels(), 4);
  EXPECT_EQ(a->NOutChannels(), 2);
  EXPECT_EQ(b->NInChannels(), 4);
  // The KZ-1 takes mono, key-with-single-output and stereo-to-mono layouts, while the KZMS-1
  // refuses 1-1.
  EXPECT_TRUE(b->LegalIO(1, 1) && b->LegalIO(3, 1) && b->LegalIO(2, 1) && b->LegalIO(1, 2));
  EXPECT_FALSE(a->LegalIO(1, 1));
  EXPECT_EQ(a->GetUniqueID(), vlFourCC("vlD3"));
  EXPECT_EQ(b->GetUniqueID(), vlFourCC("vlD2"));
  EXPECT_EQ(a->GetLatency(), 32);
  EXPECT_EQ(b->GetLatency(), 32);
  EXPECT_STREQ(a->GetParam(kzms1::kLimType)->GetNameForHost(), "LIM - Type");
  EXPECT_STREQ(b->GetParam(kz1::kLimType)->GetNameForHost(), "LIM - Type");
  EXPECT_EQ(a->edition().limiterTypeParam, 17);
  EXPECT_EQ(b->edition().limiterTypeParam, 14);
  EXPECT_EQ(a->edition().meterSourceCode(0), 21);
  EXPECT_EQ(b->edition().meterSourceCode(2), 20);
  EXPECT_STREQ(a->edition().presetExtension, ".kzms1");
  EXPECT_STREQ(b->edition().presetExtension, ".kz1");
}

TEST_F(EditionPlugs, StateRoundTripsAndEditionsKeepTheirOwn) {
  auto a = make<KZMS1>();
  auto b = make<KZ1>();
  moveAll(*a);
  moveAll(*b);
  ByteChunk sa, sb;
  ASSERT_TRUE(a->SerializeState(&sa));
  ASSERT_TRUE(b->SerializeState(&sb));

  auto a2 = make<KZMS1>();
  auto b2 = make<KZ1>();
  // UnserializeState reads from position 0 and returns a positive position on success.
  ASSERT_GT(a2->UnserializeState(&sa, 0), 0);
  ASSERT_GT(b2->UnserializeState(&sb, 0), 0);
  EXPECT_EQ(values(*a2), values(*a));
  EXPECT_EQ(values(*b2), values(*b));
  // The other instances of each edition are untouched.
  auto fresh = make<KZ1>();
  // A fresh KZ-1 holds its defaults, so this shows that moveAll changed the values and that the
  // round trip carried them.
  EXPECT_NE(values(*b2), values(*fresh));
}

TEST_F(EditionPlugs, PresetFilesRoundTripAndAnotherEditionRefusesThem) {
  auto a = make<KZMS1>();
  auto b = make<KZ1>();
  moveAll(*a);
  moveAll(*b);
  const std::string pa = (dir / "mine.kzms1").string(), pb = (dir / "mine.kz1").string();
  VLFileDialog fa(a.get()), fb(b.get());
  // Each file is written under its own edition's unique ID, and each later openFXP is given the
  // opening plug-in's own ID.
  ASSERT_TRUE(fa.saveFXP(a->GetUniqueID(), false, pa.c_str()));
  ASSERT_TRUE(fb.saveFXP(b->GetUniqueID(), false, pb.c_str()));

  auto a2 = make<KZMS1>();
  auto b2 = make<KZ1>();
  VLFileDialog fa2(a2.get()), fb2(b2.get());
  ASSERT_TRUE(fa2.openFXP(a2->GetUniqueID(), pa.c_str()));
  ASSERT_TRUE(fb2.openFXP(b2->GetUniqueID(), pb.c_str()));
  EXPECT_EQ(values(*a2), values(*a));
  EXPECT_EQ(values(*b2), values(*b));

  // Each refuses the other's file with the reason and stays as it was.
  auto a3 = make<KZMS1>();
  auto b3 = make<KZ1>();
  const auto beforeA = values(*a3), beforeB = values(*b3);
  VLFileDialog fa3(a3.get()), fb3(b3.get());
  // The opening plug-in passes its own ID, not the ID of the file's edition, so it must refuse the
  // file and leave every value unchanged.
  EXPECT_FALSE(fb3.openFXP(b3->GetUniqueID(), pa.c_str()));
  EXPECT_EQ(fb3.lastError, "not a preset of this plug-in");
  EXPECT_FALSE(fa3.openFXP(a3->GetUniqueID(), pb.c_str()));
  EXPECT_EQ(fa3.lastError, "not a preset of this plug-in");
  EXPECT_EQ(values(*a3), beforeA);
  EXPECT_EQ(values(*b3), beforeB);
}

// A preset file whose document lacks "LIM - Type" loads with Peak.
TEST_F(EditionPlugs, PresetFileWithoutLimiterTypeLoadsPeak) {
  auto b = make<KZ1>();
  // The default is 1, so the 0 expected after loading shows that the value comes from the missing
  // key's fallback and not from the default.
  ASSERT_EQ(b->GetParam(kz1::kLimType)->Value(), 1.0);
  ByteChunk state;
  ASSERT_TRUE(b->SerializeState(&state));
  std::string doc(reinterpret_cast<const char*>(state.GetBytes()), size_t(state.Size()));
  const size_t at = doc.find("\"LIM - Type\"");
  ASSERT_NE(at, std::string::npos);
  // Twelve is the length of the quoted name, so the replacement keeps the document's size and
  // changes only the key.
  doc.replace(at, 12, "\"LIM - Typo\"");
  // A preset file's state follows its header.
  ByteChunk edited;
  edited.PutBytes("HEAD", 4);
  edited.PutBytes(doc.data(), int(doc.size()));
  // The start position is VLPlug::kPresetFileOffset plus the four bytes of "HEAD".
  EXPECT_GT(b->UnserializeState(&edited, VLPlug::kPresetFileOffset + 4), 0);
  EXPECT_EQ(b->GetParam(kz1::kLimType)->Value(), 0.0);
}

// The factory presets shipped in each bundle open in their edition (and set
// what they list), and in no other.
TEST_F(EditionPlugs, FactoryPresetsOpenInTheirEditionOnly) {
  auto a = make<KZMS1>();
  auto b = make<KZ1>();
  struct Set {
    IPlugBase* own;
    IPlugBase* other;
    fs::path folder;
    const char* extension;
  };
  const fs::path bundles(KZ_BUNDLE_DIR);
  const Set sets[] = {
      {a.get(), b.get(), bundles / "KZMS1.component/Contents/Resources/Factory Presets - KZMS1", ".kzms1"},
      {b.get(), a.get(), bundles / "KZ1.component/Contents/Resources/Factory Presets - KZ1", ".kz1"},
  };
  for (const Set& s : sets) {
    int count = 0;
    // Presets in subfolders count too; entries other than regular files are skipped.
    for (const auto& e : fs::recursive_directory_iterator(s.folder)) {
      if (!e.is_regular_file()) continue;
      SCOPED_TRACE(e.path().string());
      EXPECT_EQ(e.path().extension(), s.extension);
      VLFileDialog own(s.own), other(s.other);
      // Read before each open, so the check below requires that this file changes at least one
      // value.
      const auto defaults = values(*s.own);
      EXPECT_TRUE(own.openFXP(s.own->GetUniqueID(), e.path().c_str()));
      EXPECT_NE(values(*s.own), defaults);
      EXPECT_FALSE(other.openFXP(s.other->GetUniqueID(), e.path().c_str()));
      // Back to the defaults for the next file.
      for (int i = 0; i < s.own->NParams(); ++i) s.own->GetParam(i)->SetValue(s.own->GetParam(i)->mDefault);
      ++count;
    }
    // An empty preset folder fails here.
    EXPECT_GE(count, 4) << s.folder;
  }
}
