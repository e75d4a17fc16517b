// The KZMS-1 XL editor layout as data: every control inside the editor, on
// an existing image, bound to a real parameter, and no control covering one
// that takes the mouse; the built bundle's images have the frame sizes the
// layout relies on.

#include <gtest/gtest.h>

#include <string>

#include "KZMS1XL_Edition.h"
#include "KZMS1XL_Params.h"
#include "lice/lice.h"

using namespace kzms1xl;

namespace {

const char* KindName(VLControlKind k) {
  switch (k) {
    case VLControlKind::Needle: return "needle";
    case VLControlKind::Readout: return "readout";
    case VLControlKind::MeterLabel: return "label";
    case VLControlKind::Radio: return "radio";
    case VLControlKind::InfoLine: return "info line";
    case VLControlKind::Knob: return "knob";
    case VLControlKind::Switch: return "switch";
    case VLControlKind::LinkSwitch: return "link switch";
    case VLControlKind::Led: return "LED";
    case VLControlKind::ClipLed: return "clip LED";
    case VLControlKind::Decoration: return "decoration";
    case VLControlKind::FileMenu: return "file menu";
    case VLControlKind::PresetMenu: return "preset menu";
    case VLControlKind::Trigger: return "arrow";
    case VLControlKind::PresetName: return "preset name";
  }
  return "?";
}

// Takes the mouse: a click does something (readouts clear their hold).
bool Clickable(VLControlKind k) {
  switch (k) {
    case VLControlKind::Knob:
    case VLControlKind::Switch:
    case VLControlKind::LinkSwitch:
    case VLControlKind::Radio:
    case VLControlKind::FileMenu:
    case VLControlKind::PresetMenu:
    case VLControlKind::Trigger:
    case VLControlKind::Readout:
      return true;
    default:
      return false;
  }
}

std::string Describe(int index, const VLControlSpec& c) {
  return "control " + std::to_string(index + 1) + " (" + KindName(c.kind) + " at " + std::to_string(c.x) + "," +
         std::to_string(c.y) + ")";
}

}  // namespace

TEST(KZMS1XLLayout, ControlsLieInsideOnKnownImagesAndRealParameters) {
  const VLEdition& e = kEdition;
  ASSERT_EQ(e.layout.size(), 68u);
  ASSERT_EQ(e.numParams(), kNumParams);
  for (std::size_t i = 0; i < e.layout.size(); ++i) {
    const VLControlSpec& c = e.layout[i];
    SCOPED_TRACE(Describe((int)i, c));
    const VLRect r = vlControlRect(e, c);
    EXPECT_GT(r.R, r.L);
    EXPECT_GT(r.B, r.T);
    EXPECT_GE(r.L, 0);
    EXPECT_GE(r.T, 0);
    EXPECT_LE(r.R, e.width);
    EXPECT_LE(r.B, e.height);
    if (c.image) {
      EXPECT_NE(e.image(c.image), nullptr);
    }
    switch (c.kind) {
      case VLControlKind::Knob:
      case VLControlKind::Switch:
      case VLControlKind::Led:
        EXPECT_GE(c.param, 0);
        EXPECT_LT(c.param, kNumParams);
        break;
      case VLControlKind::Radio:
        EXPECT_GE(c.param, 0);
        EXPECT_LT(c.param, 3);
        break;
      case VLControlKind::Trigger:
        EXPECT_TRUE(c.param == kCmdPrevious || c.param == kCmdNext);
        break;
      default:
        break;
    }
  }
  for (const VLLinkPair& p : e.linkPairs) {
    EXPECT_LT(p.first, kNumParams);
    EXPECT_LT(p.second, kNumParams);
  }
}

TEST(KZMS1XLLayout, NoControlCoversAClickableOne) {
  const VLEdition& e = kEdition;
  for (std::size_t i = 0; i < e.layout.size(); ++i) {
    if (!Clickable(e.layout[i].kind)) continue;
    const VLRect a = vlControlRect(e, e.layout[i]);
    // Later controls are drawn over earlier ones and win the hit test; an
    // earlier one under a clickable control takes no click, but a clickable
    // one must not lie under another clickable one either.
    for (std::size_t j = 0; j < e.layout.size(); ++j) {
      if (j == i) continue;
      if (j < i && !Clickable(e.layout[j].kind)) continue;
      const VLRect b = vlControlRect(e, e.layout[j]);
      EXPECT_FALSE(a.intersects(b)) << Describe((int)i, e.layout[i]) << " and " << Describe((int)j, e.layout[j]);
    }
  }
}

TEST(KZMS1XLLayout, BundleImagesHaveTheLayoutsFrameSizes) {
  const std::string res = std::string(KZ_BUNDLE_DIR) + "/KZMS1XL.component/Contents/Resources/";
  for (const VLImageSpec& img : kEdition.images) {
    std::string file = img.file;
    file = file.substr(file.rfind('/') + 1);
    SCOPED_TRACE(file);
    LICE_IBitmap* bmp = LICE_LoadPNG((res + file).c_str());
    ASSERT_NE(bmp, nullptr) << "missing from the bundle";
    if (img.width > 0) {
      EXPECT_EQ(bmp->getWidth(), img.width);
      EXPECT_EQ(bmp->getHeight(), img.height * img.frames);
    }
    delete bmp;
  }
}
