// Preset files of the KZMS-1 XL itself: every one of its parameters survives
// a save and an open, and a file of another edition is refused untouched.

#include <gtest/gtest.h>

#include "KZMS1XL.h"
#include "VLFileDialog.h"
#include "preset_rig.h"

using namespace presets_test;

namespace {

constexpr int32_t kXL = ('v' << 24) | ('l' << 16) | ('D' << 8) | '1';
constexpr int32_t kKZ1 = ('v' << 24) | ('l' << 16) | ('D' << 8) | '2';

std::vector<double> Values(IPlugBase* plug)
{
  std::vector<double> v;
  for (int i = 0; i < plug->NParams(); ++i) v.push_back(plug->GetParam(i)->Value());
  return v;
}

TEST(ProductPresets, SaveThenOpenRestoresEveryParameter)
{
  ScratchDir dir;
  ScopedEnv local("KZ_LOCAL_DOMAIN_DIR", dir / "local"), user("KZ_USER_DOMAIN_DIR", dir / "user");
  KZMS1XL plug(IPlugInstanceInfo{"com.veltrano.kz.tests.presets", "KZMS1XL_View"});
  ASSERT_EQ(plug.NParams(), 33);
  std::vector<double> defaults = Values(&plug);
  for (int i = 0; i < plug.NParams(); ++i)
  {
    IParam* p = plug.GetParam(i);
    // Away from the default, inside the range (booleans and lists flip).
    double v = p->mMin + (p->mMax - p->mMin) * 0.37;
    if (p->mMax - p->mMin <= 1) v = p->Value() > p->mMin ? p->mMin : p->mMax;
    p->SetValue(v);
  }
  std::vector<double> saved = Values(&plug);
  std::string path = dir / "Every Knob.kzms1xl";
  ASSERT_TRUE(plug.fileDialog->saveFXP(kXL, false, path.c_str())) << plug.fileDialog->lastError;

  for (int i = 0; i < plug.NParams(); ++i) plug.GetParam(i)->SetValue(plug.GetParam(i)->mDefault);
  ASSERT_EQ(Values(&plug), defaults);
  // Another edition's reader refuses the file and changes nothing.
  EXPECT_FALSE(plug.fileDialog->openFXP(kKZ1, path.c_str()));
  EXPECT_EQ(Values(&plug), defaults);

  ASSERT_TRUE(plug.fileDialog->openFXP(kXL, path.c_str())) << plug.fileDialog->lastError;
  std::vector<double> loaded = Values(&plug);
  for (int i = 0; i < plug.NParams(); ++i)
    EXPECT_EQ(loaded[i], saved[i]) << plug.GetParam(i)->GetNameForHost();
}

}  // namespace
