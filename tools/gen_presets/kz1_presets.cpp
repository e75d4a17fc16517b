// Factory presets of the KZ-1, a stereo or mono compressor-limiter with one
// linked compressor. Ratio knob b stands for 1/(1 - 2b):1 (0.25 is 2:1,
// 0.375 is 4:1, 0.45 is 10:1, 0.5 limits).

#include <memory>

#include "KZ1.h"
#include "factory_presets.h"

namespace {

// clang-format off
const VLFactoryPreset kPresets[] = {
  {"Vocals/Smooth Lead", {
    // 3:1, medium times, the key ignores the low end.
    {"SC - HP Cutoff", 120},
    {"CP - Threshold", -28}, {"CP - Ratio", 0.33}, {"CP - Attack", 35}, {"CP - Release", 40},
    {"CP - Gain", 3.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 1},
  }},
  {"Vocals/De-Ess", {
    // The key hears only the sibilance band: fast, firm, and only then.
    {"SC - HP Cutoff", 5000},
    {"CP - Threshold", -36}, {"CP - Ratio", 0.42}, {"CP - Attack", 5}, {"CP - Release", 15},
    {"LIM - On/Off", 1}, {"LIM - Type", 1},
  }},
  {"Bass/Even Level", {
    // 4:1 with a slow release so the notes hold their level.
    {"SC - LP Cutoff", 2000},
    {"CP - Threshold", -30}, {"CP - Ratio", 0.375}, {"CP - Attack", 40}, {"CP - Release", 60},
    {"CP - Gain", 4.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 0}, {"LIM - Release", 30},
  }},
  {"Drums/Smash (parallel)", {
    // Limiting ratio and fast times, mixed half and half with the dry drums.
    {"SC - HP Cutoff", 60},
    {"CP - Threshold", -45}, {"CP - Ratio", 0.5}, {"CP - Attack", 8}, {"CP - Release", 12},
    {"CP - Dry/Wet", 0},
    {"CP - Gain", 12.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 0}, {"LIM - Release", 15},
  }},
  {"Mastering/Brickwall -0.3 dB", {
    // Light glue driven into the peak limiter, ceiling just under -0.3 dBFS.
    {"CP - Threshold", -14}, {"CP - Ratio", 0.2}, {"CP - Attack", 50}, {"CP - Release", 55},
    {"CP - Gain", 5.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 0}, {"LIM - Release", 20},
    {"OUT - Attenuation", -0.25},
  }},
};
// clang-format on

std::unique_ptr<VLPlug> Make() {
  return std::make_unique<KZ1>(IPlugInstanceInfo{"com.veltrano.kz.KZ1", "KZ1_View"});
}

const VLFactoryPresetSet kSet{"kz1", &Make, kPresets};

}  // namespace

GEN_PRESET_SET(kSet);
