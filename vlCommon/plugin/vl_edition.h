#pragma once

// An edition of the product line as data: names, identifiers, parameter
// table, images, editor layout, meter views and texts. One plug-in class
// (VLPlug, VLEditionPlug) runs every edition from its descriptor; an
// edition's own sources are its descriptor, its chain and its entry points.

#include <span>

#include "VLCommandCodes.h"
#include "vl_paramtable.h"

// One image of the editor: resource number, file name (as the layout names
// it), frame count, and the size of one frame. The image generator draws to
// these sizes and the layout checks rely on them, so the editor's hit areas
// are known before any image is loaded.
struct VLImageSpec {
  int id;
  const char* file;
  int frames;
  int width, height;  // of one frame
};

enum class VLControlKind {
  Needle,      // row, channel
  Readout,     // rect, row, channel
  MeterLabel,  // rect, row, slot (0 upper, 1 middle, 2 lower)
  Radio,       // meter-source button; param = the view it shows (0..2)
  InfoLine,    // rect
  Knob,        // param
  Switch,      // param; inverted, label
  LinkSwitch,  // no parameter; the M/S link of the compressor settings
  Led,         // param it follows
  ClipLed,     // lit by the input meters
  Decoration,  // switch image without parameter, not clickable
  FileMenu,    // menu ids from kFileMenuIdBase
  PresetMenu,  // menu ids from kPresetMenuIdBase
  Trigger,     // code = editor command
  PresetName,  // rect
};

struct VLControlSpec {
  VLControlKind kind;
  int x, y;               // top left (bitmap controls)
  int r = 0, b = 0;       // right and bottom for the rectangle controls
  int param = -1;         // parameter, notice or command, as the kind says
  int image = 0;          // resource number, 0 none
  int row = 0, slot = 0;  // meter row; channel (needle, readout) or label slot
  bool inverted = false;
  bool label = false;    // shows its parameter in the info line
  double initial = 0.0;  // initial value of a radio button
  bool hidden = false;   // created, then hidden (a meter row an edition does not feed)
};

// Layout entries as the editions' tables write them.
namespace vllayout {
constexpr VLControlSpec needle(int x, int y, int row, int channel, int image, bool hidden = false) {
  VLControlSpec c{VLControlKind::Needle, x, y, 0, 0, -1, image, row, channel};
  c.hidden = hidden;
  return c;
}
constexpr VLControlSpec rect(VLControlKind kind, int l, int t, int r, int b, int row = 0, int slot = 0,
                             bool hidden = false) {
  VLControlSpec c{kind, l, t, r, b, -1, 0, row, slot};
  c.hidden = hidden;
  return c;
}
constexpr VLControlSpec bitmap(VLControlKind kind, int x, int y, int param, int image, bool inverted = false,
                               bool label = false) {
  return {kind, x, y, 0, 0, param, image, 0, 0, inverted, label};
}
constexpr VLControlSpec radio(int x, int y, int view, int image, double initial) {
  VLControlSpec c{VLControlKind::Radio, x, y, 0, 0, view, image};
  c.initial = initial;
  return c;
}
constexpr VLControlSpec knob(int x, int y, int param, int image) {
  return bitmap(VLControlKind::Knob, x, y, param, image, false, true);
}
constexpr VLControlSpec toggle(int x, int y, int param, int image, bool inverted) {
  return bitmap(VLControlKind::Switch, x, y, param, image, inverted, true);
}
}  // namespace vllayout

// One meter view: the nine label texts [row][upper, middle, lower] and the
// meter type of every needle and readout (0 level, 1 gain reduction).
struct VLMeterView {
  const char* labels[3][3];
  int meterType;
};

struct VLLinkPair {
  int first, second;
};

// A four-character code as the Component Manager packs it ("vlD1").
constexpr int vlFourCC(const char (&s)[5]) {
  return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(s[0])) << 24) |
                          (static_cast<unsigned>(static_cast<unsigned char>(s[1])) << 16) |
                          (static_cast<unsigned>(static_cast<unsigned char>(s[2])) << 8) |
                          static_cast<unsigned>(static_cast<unsigned char>(s[3])));
}

struct VLEdition {
  const char* effectName;   // "KZMS1XL": effect name, config section
  const char* title;        // title of every message and question
  const char* productName;  // "KZMS-1 XL"
  const char* description;  // the edition's one-line description
  // What the whole product line shares has its value here; an edition sets
  // the rest.
  const char* mfrName = "Veltrano";
  const char* channels;  // channel configurations, "2-2 4-2"
  int uniqueID;
  int mfrID = vlFourCC(KZ_MANUFACTURER_CODE);
  int version = KZ_VERSION;  // the build's project version
  std::span<const VLParamSpec> params;
  int width, height;
  int fps = 30;
  std::span<const VLImageSpec> images;
  int backgroundImage;
  int fontImage, fontImageLarge;  // the two font strips
  std::span<const VLControlSpec> layout;
  VLMeterView meterViews[3];
  int initialMeterView;
  std::span<const VLLinkPair> linkPairs;
  double tailSeconds;           // ringing after the input stops, beyond the latency
  int limiterTypeParam;         // staged as Peak (0) before a preset file is read; -1 none
  const char* presetExtension;  // ".kzms1xl"
  const char* configProduct = "KZ Series";
  const char* configKey = "SKZS";
  const char* aboutLastLine = "Made with care for mix and mastering engineers.";

  const VLImageSpec* image(int id) const {
    for (const auto& i : images)
      if (i.id == id) return &i;
    return nullptr;
  }
  int numParams() const { return static_cast<int>(params.size()); }
  // Notice codes of the meter-source buttons: view v (0..2) is numParams + 1 + v.
  int meterSourceCode(int view) const { return numParams() + 1 + view; }
};

// Notices besides parameter indices (the meter-source codes depend on the
// parameter count, see VLEdition::meterSourceCode).
enum EParamNotice : int {
  kSampleRateChanged = -100,
  kBlockSizeChanged = -99,
  kFadeOutRequest = 100000,
  kFadeInRequest = 100001,
};

// The frame rectangle of a layout entry ({L, T, R, B}); bitmap controls take
// their image's frame size.
struct VLRect {
  int L, T, R, B;
  bool intersects(const VLRect& o) const { return L < o.R && o.L < R && T < o.B && o.T < B; }
};
inline VLRect vlControlRect(const VLEdition& e, const VLControlSpec& c) {
  switch (c.kind) {
    case VLControlKind::Readout:
    case VLControlKind::MeterLabel:
    case VLControlKind::InfoLine:
    case VLControlKind::PresetName:
      return {c.x, c.y, c.r, c.b};
    default:
      break;
  }
  const VLImageSpec* img = e.image(c.image);
  return img ? VLRect{c.x, c.y, c.x + img->width, c.y + img->height} : VLRect{c.x, c.y, c.x, c.y};
}
