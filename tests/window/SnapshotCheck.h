#pragma once
// What a snapshot of the window test editor must show, checked against its
// own images instead of a stored picture: the background and the controls'
// default frames pixel for pixel, and text in the text line (its pixels may
// differ from one FreeType build to another).
#include <memory>
#include <string>

#include "lice/lice.h"

namespace wintest {

// Empty when the snapshot shows what it must; else what is wrong.
// resources: the folder with bg.png, knob.png, switch.png and mode.png.
inline std::string CheckSnapshot(const LICE_IBitmap* got, const std::string& resources)
{
  constexpr int kW = 200, kH = 120;
  if (!got || got->getWidth() != kW || got->getHeight() != kH) return "no snapshot of 200 x 120";
  auto load = [&](const char* name) { return std::unique_ptr<LICE_IBitmap>(LICE_LoadPNG((resources + "/" + name).c_str())); };
  std::unique_ptr<LICE_IBitmap> expected = load("bg.png"), knob = load("knob.png"), sw = load("switch.png"),
                                mode = load("mode.png");
  if (!expected || !knob || !sw || !mode) return "the editor's images cannot be read from " + resources;
  // Defaults: Gain shows knob frame 5 of 8, Bypass frame 2 of 2, Mode frame 2 of 4.
  LICE_Blit(expected.get(), knob.get(), 20, 30, 0, 4 * 40, 40, 40, 1.f, LICE_BLIT_MODE_COPY);
  LICE_Blit(expected.get(), sw.get(), 80, 40, 0, 24, 24, 24, 1.f, LICE_BLIT_MODE_COPY);
  LICE_Blit(expected.get(), mode.get(), 110, 40, 0, 24, 24, 24, 1.f, LICE_BLIT_MODE_COPY);
  int wrong = 0, ink = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
    {
      const LICE_pixel g = LICE_GetPixel(got, x, y);
      const bool inText = x >= 10 && x < 190 && y >= 81 && y < 110;  // the text line, with room for ascenders
      if (inText)
        ink += LICE_GETR(g) > 200 && LICE_GETG(g) > 200 && LICE_GETB(g) > 200;
      else
        wrong += (g & LICE_MASK_RGB) != (LICE_GetPixel(expected.get(), x, y) & LICE_MASK_RGB);
    }
  if (wrong) return std::to_string(wrong) + " pixels outside the text differ from the background and frames";
  // White text "KZ Window 1.5" at 16 px: some hundred bright pixels.
  if (ink < 80 || ink > 1500) return "the text line has " + std::to_string(ink) + " bright pixels";
  return "";
}

}  // namespace wintest
