// Factory presets of the KZMS-1. One linked compressor: "SC - MS Mix" picks
// what keys it (-100 mid only, 0 left and right as they are, +100 side
// only); "CP - MS Mix" and "CP - S Pan" shape the compressed image. Ratio
// knob b stands for 1/(1 - 2b):1 (0.25 is 2:1, 0.375 is 4:1, 0.5 limits).

#include <memory>

#include "KZMS1.h"
#include "factory_presets.h"

namespace {

// clang-format off
const VLFactoryPreset kPresets[] = {
  {"Mix Bus/Mid Glue", {
    // 2:1 keyed by the mid alone: the stereo spread never pumps the mix.
    {"SC - MS Mix", -100}, {"SC - HP Cutoff", 90},
    {"CP - Threshold", -32}, {"CP - Ratio", 0.25}, {"CP - Attack", 55}, {"CP - Release", 50},
    {"CP - Gain", 2.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 1}, {"LIM - Release", 30},
  }},
  {"Mix Bus/Wide and Steady", {
    // Gentle compression with a little more side after it.
    {"SC - MS Mix", -40},
    {"CP - Threshold", -26}, {"CP - Ratio", 0.3}, {"CP - Attack", 45}, {"CP - Release", 45},
    {"CP - MS Mix", 18},
    {"CP - Gain", 2.5},
    {"LIM - On/Off", 1}, {"LIM - Type", 1},
  }},
  {"Mastering/Brickwall -0.3 dB", {
    // Light glue driven into the peak limiter, ceiling just under -0.3 dBFS.
    {"CP - Threshold", -14}, {"CP - Ratio", 0.2}, {"CP - Attack", 50}, {"CP - Release", 55},
    {"CP - Gain", 5.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 0}, {"LIM - Release", 20},
    {"OUT - Attenuation", -0.25},
  }},
  {"Mastering/Side Tamer", {
    // Keyed by the side: wide, harsh passages are held back; the mid is
    // left a little stronger.
    {"SC - MS Mix", 100}, {"SC - HP Cutoff", 300},
    {"CP - Threshold", -30}, {"CP - Ratio", 0.35}, {"CP - Attack", 30}, {"CP - Release", 40},
    {"CP - MS Mix", -12},
    {"CP - Gain", 1.5},
    {"LIM - On/Off", 1}, {"LIM - Type", 1},
  }},
  {"Drums/Room Smash (parallel)", {
    // Limiting ratio and fast times, half and half with the dry drums, the
    // side of the room panned a little right.
    {"SC - HP Cutoff", 60},
    {"CP - Threshold", -45}, {"CP - Ratio", 0.5}, {"CP - Attack", 8}, {"CP - Release", 12},
    {"CP - S Pan", 20}, {"CP - Dry/Wet", 0},
    {"CP - Gain", 12.0},
    {"LIM - On/Off", 1}, {"LIM - Type", 0}, {"LIM - Release", 15},
  }},
};
// clang-format on

std::unique_ptr<VLPlug> Make() {
  return std::make_unique<KZMS1>(IPlugInstanceInfo{"com.veltrano.kz.KZMS1", "KZMS1_View"});
}

const VLFactoryPresetSet kSet{"kzms1", &Make, kPresets};

}  // namespace

GEN_PRESET_SET(kSet);
