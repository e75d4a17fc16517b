/*
 * Defines the host parameter table, in the order of the Param enum, which gives each entry its
 * index. Each setting that exists once per side is written as one MSPair row, and the pair builds
 * the M and S specs from a single name pattern. The pairs are namespace-scope constexpr objects,
 * so the name buffers the table's specs point into live as long as the program. The table lists
 * the compressor's four M settings and then its four S settings, matching the enum from
 * kThresholdM through kReleaseS.
 */
#include "KZMS1XL_Params.h"

#include <cstddef>

namespace kzms1xl {

namespace {
// Short aliases keep the rows of the tables below aligned in columns.
constexpr VLParamKind B = VLParamKind::Bool;
constexpr VLParamKind E = VLParamKind::Enum;
constexpr VLParamKind D = VLParamKind::Double;
// The shape value both cutoff rows use; every other row uses 0.
constexpr double kMid = 3.5;

// A mid/side pair from one row: '#' in the name stands for M, then S; the
// side may have a default of its own.
template <std::size_t N>
struct MSPair {
  // Same length as the pattern, so the loop also copies its terminating nul.
  char midName[N] = {}, sideName[N] = {};
  // Both sides start as full copies of the row's spec; only the name and the side's default
  // change.
  VLParamSpec mid, side;
  // Without a side default given, the S parameter takes the row's default.
  constexpr MSPair(const char (&pattern)[N], const VLParamSpec& spec) : MSPair(pattern, spec, spec.defaultValue) {}
  // Each '#' becomes M in one copy and S in the other; "CP - Ratio #" gives "CP - Ratio M" and "CP
  // - Ratio S".
  constexpr MSPair(const char (&pattern)[N], const VLParamSpec& spec, double sideDefault) : mid(spec), side(spec) {
    for (std::size_t i = 0; i < N; ++i) {
      midName[i] = pattern[i] == '#' ? 'M' : pattern[i];
      sideName[i] = pattern[i] == '#' ? 'S' : pattern[i];
    }
    // The spec's name now points into this object's own buffer, which is why copies are deleted
    // below.
    mid.name = midName;
    side.name = sideName;
    side.defaultValue = sideDefault;
  }
  // Copies would point at the original's names.
  MSPair(const MSPair&) = delete;
};

// clang-format off
//                                 pattern                    kind default  min    max    step   unit  shape texts                     formatter           editor
constexpr MSPair kSCEq(           "SC - EQ On/Off - #",  {{}, B,  1,      0,     1,     1,     "",   0,    {},                       nullptr,            nullptr});
// Solo defaults off; the core asks for a fade before a changed solo or bypass takes effect.
constexpr MSPair kSolo(           "SC - Solo - #",       {{}, B,  0,      0,     1,     1,     "",   0,    {},                       nullptr,            nullptr});
// Choosing External has effect only when the host gives key inputs; otherwise the core keys that
// side from the input.
constexpr MSPair kSource(         "SC - Source - #",     {{}, E,  0,      0,     1,     1,     "",   0,    {"Internal", "External"}, nullptr,            nullptr});
// Default 0 with a minimum of 0, so the high-pass starts at the bottom of its range.
constexpr MSPair kHPCutoff(       "SC - HP Cutoff - #",  {{}, D,  0,      0,  5000,     1,     "Hz", kMid, {},                       frequencyFormatter, nullptr});
constexpr MSPair kLPCutoff(       "SC - LP Cutoff - #",  {{}, D,  22050, 30, 22050,     1,     "Hz", kMid, {},                       frequencyFormatter, nullptr});
constexpr MSPair kSCFilter(       "SC - MS # On/Off",    {{}, B,  1,      0,     1,     1,     "",   0,    {},                       nullptr,            nullptr});
// The only row with its own side default. The core maps a mix value v to a side-key weight of (100
// + v) × 0.005. The M default of -100 gives 0, so the M compressor is keyed by the mid key alone.
// The S default of 100 gives 1, so the S compressor is keyed by the side key alone.
constexpr MSPair kSCMix(          "SC - MS Mix #",       {{}, D, -100, -100,   100,     0.1,   "%",  0,    {},                       percentFormatter,   nullptr}, 100);
constexpr MSPair kThreshold(      "CP - Threshold #",    {{}, D,  0,    -70,     0,     0.1,   "dB", 0,    {},                       dbFormatter,        nullptr});
// A 0 to 1 knob position, not a ratio; the core passes it to the compressor and reads the
// effective ratio back.
constexpr MSPair kRatio(          "CP - Ratio #",        {{}, D,  0,      0,     1,     0.001, "",   0,    {},                       ratioFormatter,     ratioEditor});
constexpr MSPair kAttack(         "CP - Attack #",       {{}, D,  40,     0,   100,     0.1,   "%",  0,    {},                       percentFormatter,   nullptr});
constexpr MSPair kRelease(        "CP - Release #",      {{}, D,  45,     0,   100,     0.1,   "%",  0,    {},                       percentFormatter,   nullptr});
// clang-format on
}  // namespace

// clang-format off
constinit const VLParamSpec kParamSpecs[kNumParams] = {
  // name                   kind default   min    max    step   unit  shape texts                    formatter           editor
  {"Bypass On/Off",         B,  0,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"MS Mode On/Off",        B,  1,      0,     1,     1,     "",   0,    {},                      nullptr,            nullptr},
  {"IN - Gain",             D,  0,    -40,    40,     0.1,   "dB", 0,    {},                      dbFormatter,        nullptr},
  kSCEq.mid,      kSCEq.side,
  kSolo.mid,      kSolo.side,
  kSource.mid,    kSource.side,
  kHPCutoff.mid,  kHPCutoff.side,
  kLPCutoff.mid,  kLPCutoff.side,
  kSCFilter.mid,  kSCFilter.side,
  kSCMix.mid,     kSCMix.side,
  kThreshold.mid, kRatio.mid, kAttack.mid, kRelease.mid,
  kThreshold.side, kRatio.side, kAttack.side, kRelease.side,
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
