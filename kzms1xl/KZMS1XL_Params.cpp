#include "KZMS1XL_Params.h"

namespace kzms1xl {

namespace {
constexpr VLParamKind B = VLParamKind::Bool;
constexpr VLParamKind E = VLParamKind::Enum;
constexpr VLParamKind D = VLParamKind::Double;
constexpr double kMid = 3.5;
}  // namespace

// clang-format off
const VLParamSpec kParamSpecs[kNumParams] = {
  // name                   kind default   min    max    step   unit  shape texts                    formatter           editor
  {"Bypass On/Off",         B,  0,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"MS Mode On/Off",        B,  1,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"IN - Gain",             D,  0,    -40,    40,     0.1,   "dB", 0,    {},                      dbFormatter,        nullptr},
  {"SC - EQ On/Off - M",    B,  1,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"SC - EQ On/Off - S",    B,  1,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"SC - Solo - M",         B,  0,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"SC - Solo - S",         B,  0,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"SC - Source - M",       E,  0,      0,     1,     1,     "",   0,    {"Internal", "External"}, nullptr,           nullptr},
  {"SC - Source - S",       E,  0,      0,     1,     1,     "",   0,    {"Internal", "External"}, nullptr,           nullptr},
  {"SC - HP Cutoff - M",    D,  0,      0,  5000,     1,     "Hz", kMid, {},                      frequencyFormatter, nullptr},
  {"SC - HP Cutoff - S",    D,  0,      0,  5000,     1,     "Hz", kMid, {},                      frequencyFormatter, nullptr},
  {"SC - LP Cutoff - M",    D,  22050, 30, 22050,     1,     "Hz", kMid, {},                      frequencyFormatter, nullptr},
  {"SC - LP Cutoff - S",    D,  22050, 30, 22050,     1,     "Hz", kMid, {},                      frequencyFormatter, nullptr},
  {"SC - MS M On/Off",      B,  1,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"SC - MS S On/Off",      B,  1,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"SC - MS Mix M",         D, -100, -100,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"SC - MS Mix S",         D,  100, -100,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - Threshold M",      D,  0,    -70,     0,     0.1,   "dB", 0,    {},                      dbFormatter,        nullptr},
  {"CP - Ratio M",          D,  0,      0,     1,     0.001, "",   0,    {},                      ratioFormatter,     ratioEditor},
  {"CP - Attack M",         D,  40,     0,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - Release M",        D,  45,     0,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - Threshold S",      D,  0,    -70,     0,     0.1,   "dB", 0,    {},                      dbFormatter,        nullptr},
  {"CP - Ratio S",          D,  0,      0,     1,     0.001, "",   0,    {},                      ratioFormatter,     ratioEditor},
  {"CP - Attack S",         D,  40,     0,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
  {"CP - Release S",        D,  45,     0,   100,     0.1,   "%",  0,    {},                      percentFormatter,   nullptr},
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

}  // namespace kzms1xl
