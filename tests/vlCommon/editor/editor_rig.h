#pragma once
// A headless editor on the test plug-in for the shared editor parts, with
// images made here: frame-coded strips and a glyph-coded font strip.

#include <memory>
#include <string>

#include "ADFont.h"
#include "HeadlessGraphics.h"
#include "IControl.h"
#include "TestImages.h"
#include "TestPlug.h"

namespace editorparts
{

using Plug = TestPlugOf<TestHostBase>;

const LICE_pixel kBackground = LICE_RGBA(0, 0, 200, 255);

// Resource numbers are process-wide: every image takes its own.
inline int NextResourceId()
{
  static int next = 19000;
  return next++;
}

// Pixel (x, y) of a font strip: red = glyph index + 1, green = column in the
// glyph's cell, blue = row, so a pixel read back says which glyph part was
// drawn there.
inline bool WriteGlyphCodedStrip(const std::string& path, const ADFONT& font, int rows)
{
  int width = 0;
  for (int i = 0; i < kADFontGlyphs; ++i) width += font.widths[i];
  LICE_MemBitmap bmp(width, rows);
  for (int g = 0; g < kADFontGlyphs; ++g)
    for (int c = 0; c < font.widths[g]; ++c)
      for (int y = 0; y < rows; ++y)
        LICE_PutPixel(&bmp, font.offsets[g] + c, y, LICE_RGBA((unsigned)g + 1, (unsigned)c, (unsigned)y, 255), 1.f,
                      LICE_BLIT_MODE_COPY);
  return LICE_WritePNG(path.c_str(), &bmp, true);
}

struct Rig
{
  TempFolder res{"editorparts"};
  std::unique_ptr<Plug> plug = std::make_unique<Plug>();
  HeadlessGraphics* g;

  explicit Rig(int w = 120, int h = 60) : g(new HeadlessGraphics(plug.get(), w, h, 30, res.Path()))
  {
    WriteSolidImage(res.File("bg.png"), w, h, kBackground);
    g->AttachBackground(NextResourceId(), "../img/bg.png");
  }
  ~Rig()
  {
    if (plug->GetGUI() != g) delete g;  // never handed to the plug-in
  }
  IBitmap Strip(const std::string& name, int w, int frameH, int n)
  {
    WriteFrameCodedStrip(res.File(name + ".png"), w, frameH, n);
    return g->LoadIBitmap(NextResourceId(), ("../img/" + name + ".png").c_str(), n);
  }
  IBitmap FontStrip(const ADFONT& font, int rows)
  {
    const std::string name = "font" + std::to_string(NextResourceId());
    WriteGlyphCodedStrip(res.File(name + ".png"), font, rows);
    return g->LoadIBitmap(NextResourceId(), (name + ".png").c_str(), 1);
  }
  template <class C>
  C* Add(C* c)
  {
    g->AttachControl(c);
    return c;
  }
  void Attach()
  {
    plug->AttachGraphics(g);
    g->OpenWindow(nullptr);
    g->DrawAll();
    plug->ClearRecords();
  }
  // The frame of a frame-coded strip shown at a pixel (0: background).
  int FrameAt(int x, int y) { return g->GetPoint(x, y).R; }
};

}  // namespace editorparts
