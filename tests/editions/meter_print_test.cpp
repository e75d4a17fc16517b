// The meters' printing in the three editors as a host shows them (the
// snapshot `kzhost editor --png` writes, in each meter view): the scale
// numbers and the labels beside the lower needles lie whole inside their
// meter window, with the window's dark between them and its edge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "../host/RunProgram.h"
#include "editor_sandbox.h"
#include "lice/lice.h"

namespace fs = std::filesystem;

namespace {

using Product = kztest::EditorProduct;
const auto& kProducts = kztest::kEditorProducts;

// Printed text and labels are bright; the meter windows are nearly black,
// the panel around them is not.
constexpr unsigned kInk = 80, kWindow = 30;

unsigned Brightness(const LICE_IBitmap& bm, int x, int y) {
  const LICE_pixel p = LICE_GetPixel(&bm, x, y);
  return std::max({LICE_GETR(p), LICE_GETG(p), LICE_GETB(p)});
}

const VLControlSpec* Find(const VLEdition& e, VLControlKind kind, int row, int slot) {
  for (const VLControlSpec& c : e.layout)
    if (c.kind == kind && c.row == row && c.slot == slot && !c.hidden) return &c;
  return nullptr;
}

class MeterPrint : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kz_meter_print_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

}  // namespace

TEST_F(MeterPrint, ScaleNumbersAndLowerLabelsLieWholeInsideTheirWindow) {
  for (const Product& p : kProducts) {
    const VLEdition& e = *p.edition;
    for (int view = 0; view < 3; ++view) {
      SCOPED_TRACE(testing::Message() << p.bundle << ", meter view " << view);
      const VLControlSpec* button = nullptr;
      for (const VLControlSpec& c : e.layout)
        if (c.kind == VLControlKind::Radio && c.param == view) button = &c;
      ASSERT_NE(button, nullptr);
      const VLRect b = vlControlRect(e, *button);
      const std::string png = (dir / (std::string(p.bundle) + std::to_string(view) + ".png")).string();
      const auto r = kztest::RunProgram(
          KZHOST_PROGRAM,
          {"editor", std::string(KZ_BUNDLE_DIR) + "/" + p.bundle + ".component", "--png", png, "--frames", "5",
           "--click", std::to_string((b.L + b.R) / 2) + "," + std::to_string((b.T + b.B) / 2)},
          dir.string());
      ASSERT_EQ(r.code, 0) << r.err;
      const std::unique_ptr<LICE_IBitmap> shot(LICE_LoadPNG(png.c_str()));
      ASSERT_TRUE(shot);
      int rows = 0;
      for (int row = 0; row < 3; ++row) {
        const VLControlSpec* needle = Find(e, VLControlKind::Needle, row, 1);
        const VLControlSpec* label = Find(e, VLControlKind::MeterLabel, row, 2);
        const VLControlSpec* readout = Find(e, VLControlKind::Readout, row, 1);
        if (!needle || !label || !readout) continue;
        ++rows;
        // Under the lower needle: the scale numbers; beside it, down to the
        // bottom of its rectangle, the lower label. Under the lowest row of
        // that printing lie two rows of the window's dark, not the light lip
        // under its edge or the panel.
        const int from = vlControlRect(e, *needle).B, to = label->b + 1;
        const int left = label->x, right = readout->x - 3;
        int last = -1, inked = 0;
        for (int y = from; y < to; ++y)
          for (int x = left; x < right; ++x)
            if (Brightness(*shot, x, y) >= kInk) last = y, ++inked;
        EXPECT_GT(inked, 40) << "row " << row << ": no printing found under the needles";
        for (int y = last + 1; y <= last + 2 && last >= 0; ++y) {
          int x = left;
          while (x < right && Brightness(*shot, x, y) < kWindow) ++x;
          EXPECT_EQ(x, right) << "row " << row << ": the printing ends at row " << last << ", but " << x << "," << y
                              << " is not the window's dark (" << Brightness(*shot, x, y) << ")";
        }
      }
      EXPECT_GE(rows, 2);
    }
  }
}
