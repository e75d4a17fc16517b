/*
 * Lists the mid/side edition's host parameters, one row each, with kind, default, range, step,
 * unit, shape, value texts, text formatter and optional editor. The array is sized by kNumParams,
 * so the rows follow the parameter indices the core reads values by. The core maps the -100 to 100
 * % mix and pan rows to 0 to 1 as (100 + p) × 0.005, so their default of 0 gives 0.5. For S Pan
 * that q of 0.5 sets both side pans to min(1, 2 × 0.5) = 1.
 */
#include "KZMS1_Params.h"

namespace kzms1 {

namespace {
// One-letter kinds keep the table's columns narrow.
constexpr VLParamKind B = VLParamKind::Bool;
constexpr VLParamKind E = VLParamKind::Enum;
// D covers every continuous row, the percentages and the ratio included.
constexpr VLParamKind D = VLParamKind::Double;
// Shape used only by the two cutoff rows; every other row uses 0.
constexpr double kMid = 3.5;
}  // namespace

// clang-format off
const VLParamSpec kParamSpecs[kNumParams] = {
  // name                   kind default   min    max    step   unit  shape texts                    formatter           editor
  {"Bypass On/Off",         B,  0,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"IN - Gain",             D,  0,    -40,    40,     0.1,   "dB", 0,    {},                      dbFormatter,        nullptr},
  {"SC - EQ On/Off",        B,  1,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"SC - Solo",             B,  0,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"SC - Source",           E,  0,      0,     1,     1,     "",   0,    {"Internal", "External"}, nullptr,           nullptr},
  {"SC - HP Cutoff",        D,  0,      0,  5000,     1,     "Hz", kMid, {},                      frequencyFormatter, nullptr},
  {"SC - LP Cutoff",        D,  22050, 30, 22050,     1,     "Hz", kMid, {},                      frequencyFormatter, nullptr},
  {"SC - MS Mix",           D,  0,   -100,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - Threshold",        D,  0,    -70,     0,     0.1,   "dB", 0,    {},                      dbFormatter,        nullptr},
  {"CP - Ratio",            D,  0,      0,     1,     0.001, "",   0,    {},                      ratioFormatter,     ratioEditor},
  {"CP - Attack",           D,  40,     0,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - Release",          D,  45,     0,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - S Pan",            D,  0,   -100,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - MS Mix",           D,  0,   -100,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - Dry/Wet",          D,  100, -100,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - Gain",             D,  0,    -40,    40,     0.1,   "dB", 0,    {},                      dbFormatter,        nullptr},
  {"LIM - On/Off",          B,  1,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"LIM - Type",            E,  1,      0,     1,     1,     "",   0,    {"Peak", "RMS"},         nullptr,            nullptr},
  {"LIM - Release",         D,  0,      0,   100,     0.1,   "%",  0,    {},                      limPercentFormatter, limPercentEditor},
  {"OUT - Attenuation",     D,  0,    -40,     0,     0.1,   "dB", 0,    {},                      dbFormatter,        nullptr},
};
// clang-format on

}  // namespace kzms1
