// Factory presets of the KZMS-1 XL. Ratio knob b stands for 1/(1 - 2b):1
// (0.25 is 2:1, 0.375 is 4:1, 0.45 is 10:1, 0.5 limits). Dry/Wet -100 is
// dry, 0 half and half, +100 wet. The limiter's ceiling is -0.1 dBFS; its
// output attenuation comes after it.

#include <memory>

#include "KZMS1XL.h"
#include "factory_presets.h"

namespace {

// clang-format off
const VLFactoryPreset kPresets[] = {
  {"Mix Bus/Gentle Glue", {
    // 2:1 on both, slow attack, auto-ish release; the keys ignore the lows.
    {"SC - MS M On/Off", 1}, {"SC - MS S On/Off", 1},
    {"SC - HP Cutoff - M", 90}, {"SC - HP Cutoff - S", 90},
    {"CP - Threshold M", -34}, {"CP - Ratio M", 0.25}, {"CP - Attack M", 55}, {"CP - Release M", 50},
    {"CP - Threshold S", -36}, {"CP - Ratio S", 0.25}, {"CP - Attack S", 55}, {"CP - Release S", 50},
    {"CP - Gain", 2.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 1}, {"LIM - Release", 30},
  }},
  {"Mix Bus/Punchy", {
    // 4:1 with a slow attack that lets the hits through and a quick release.
    {"SC - HP Cutoff - M", 120}, {"SC - HP Cutoff - S", 120},
    {"CP - Threshold M", -44}, {"CP - Ratio M", 0.375}, {"CP - Attack M", 60}, {"CP - Release M", 28},
    {"CP - Threshold S", -44}, {"CP - Ratio S", 0.375}, {"CP - Attack S", 60}, {"CP - Release S", 28},
    {"CP - Gain", 4.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 0}, {"LIM - Release", 25},
  }},
  {"Mastering/Brickwall -0.3 dB", {
    // Light glue, driven into the peak limiter; the output attenuation puts
    // the ceiling just under -0.3 dBFS.
    {"CP - Threshold M", -14}, {"CP - Ratio M", 0.2}, {"CP - Attack M", 50}, {"CP - Release M", 55},
    {"CP - Threshold S", -14}, {"CP - Ratio S", 0.2}, {"CP - Attack S", 50}, {"CP - Release S", 55},
    {"CP - Gain", 5.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 0}, {"LIM - Release", 20},
    {"OUT - Attenuation", -0.25},
  }},
  {"Mastering/M-S Width", {
    // Mid held steady, side left open and brought up against the mid.
    {"CP - Threshold M", -20}, {"CP - Ratio M", 0.25}, {"CP - Attack M", 45}, {"CP - Release M", 50},
    {"CP - Threshold S", -6}, {"CP - Ratio S", 0.1}, {"CP - Attack S", 45}, {"CP - Release S", 50},
    {"CP - MS Mix", 15},
    {"CP - Gain", 2.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 1},
  }},
  {"Vocals/De-Ess (side-chain high-pass)", {
    // Both keys hear only the sibilance band: fast, firm, and only then.
    {"SC - MS M On/Off", 1}, {"SC - MS S On/Off", 1},
    {"SC - HP Cutoff - M", 5000}, {"SC - HP Cutoff - S", 5000},
    {"CP - Threshold M", -36}, {"CP - Ratio M", 0.42}, {"CP - Attack M", 5}, {"CP - Release M", 15},
    {"CP - Threshold S", -36}, {"CP - Ratio S", 0.42}, {"CP - Attack S", 5}, {"CP - Release S", 15},
    {"LIM - On/Off", 1}, {"LIM - Type", 1},
  }},
  // A "/" cannot stand in a file name: "dry-wet".
  {"Drums/Smash (parallel, dry-wet)", {
    // Limiting ratio, fast times and lots of make-up, mixed half and half
    // with the dry drums.
    {"SC - HP Cutoff - M", 60}, {"SC - HP Cutoff - S", 60},
    {"CP - Threshold M", -45}, {"CP - Ratio M", 0.5}, {"CP - Attack M", 8}, {"CP - Release M", 12},
    {"CP - Threshold S", -45}, {"CP - Ratio S", 0.5}, {"CP - Attack S", 8}, {"CP - Release S", 12},
    {"CP - Dry/Wet", 0},
    {"CP - Gain", 12.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 0}, {"LIM - Release", 15},
  }},
};
// clang-format on

std::unique_ptr<VLPlug> Make() {
  return std::make_unique<KZMS1XL>(IPlugInstanceInfo{"com.veltrano.kz.KZMS1XL", "KZMS1XL_View"});
}

const VLFactoryPresetSet kSet{"kzms1xl", &Make, kPresets};

}  // namespace

GEN_PRESET_SET(kSet);
