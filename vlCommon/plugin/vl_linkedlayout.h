#pragma once

// The editor layout of the single-compressor editions (905 x 379): meters,
// menus, switches and the knobs both have, placed around each edition's own
// small knobs. Meter row 2 is created and hidden: these chains feed two rows.

#include <array>
#include <cstddef>

#include "vl_editionimages.h"
#include "vl_linkedchain.h"

namespace vllayout {

constexpr std::size_t kLinkedPrefix = 35, kLinkedSuffix = 14;

// In drawing order (the background is control 0): the shared controls up to
// the key filter knobs, then `knobs`, then switches, lamps, menus and bypass.
template <std::size_t N>
constexpr std::array<VLControlSpec, kLinkedPrefix + N + kLinkedSuffix> linkedLayout(
    const VLLinkedParamIndex& k, const std::array<VLControlSpec, N>& knobs) {
  using K = VLControlKind;
  using namespace vlimages;
  // clang-format off
  const VLControlSpec prefix[kLinkedPrefix] = {
      needle(316, 260, 0, 0, kImgNeedleTop), needle(316, 301, 1, 0, kImgNeedleTop),
      needle(316, 312, 2, 0, kImgNeedleTop, true),
      needle(316, 272, 0, 1, kImgNeedleBottom), needle(316, 313, 1, 1, kImgNeedleBottom),
      needle(316, 324, 2, 1, kImgNeedleBottom, true),
      rect(K::Readout, 542, 262, 572, 272, 0, 0), rect(K::Readout, 542, 303, 572, 313, 1, 0),
      rect(K::Readout, 542, 314, 572, 324, 2, 0, true),
      rect(K::Readout, 542, 278, 572, 288, 0, 1), rect(K::Readout, 542, 319, 572, 329, 1, 1),
      rect(K::Readout, 542, 330, 572, 340, 2, 1, true),
      rect(K::MeterLabel, 301, 262, 319, 272, 0, 0), rect(K::MeterLabel, 301, 303, 319, 313, 1, 0),
      rect(K::MeterLabel, 301, 314, 319, 324, 2, 0, true),
      rect(K::MeterLabel, 301, 271, 319, 281, 0, 1), rect(K::MeterLabel, 301, 312, 319, 322, 1, 1),
      rect(K::MeterLabel, 301, 323, 319, 333, 2, 1, true),
      rect(K::MeterLabel, 301, 280, 319, 290, 0, 2), rect(K::MeterLabel, 301, 321, 319, 331, 1, 2),
      rect(K::MeterLabel, 301, 332, 319, 342, 2, 2, true),
      radio(328, 343, 0, kImgMeterIn, 0), radio(358, 343, 1, kImgMeterGain, 1), radio(388, 343, 2, kImgMeterOut, 0),
      rect(K::InfoLine, 420, 344, 560, 354),
      knob(7, 80, k.inGain, kImgLargeKnob), knob(205, 80, k.threshold, kImgLargeKnob),
      knob(325, 80, k.ratio, kImgLargeKnob), knob(445, 80, k.attack, kImgLargeKnob),
      knob(565, 80, k.release, kImgLargeKnob), knob(767, 80, k.outGain, kImgLargeKnob),
      knob(643, 252, k.limRelease, kImgLargeKnob), knob(763, 252, k.outAttenuation, kImgLargeKnob),
      knob(104, 281, k.hpCutoff, kImgSmallKnob), knob(192, 281, k.lpCutoff, kImgSmallKnob),
  };
  const VLControlSpec suffix[kLinkedSuffix] = {
      toggle(49, 286, k.scEq, kImgMetalSwitch, true), toggle(7, 286, k.source, kImgMetalSwitch, true),
      toggle(593, 311, k.limOn, kImgMetalSwitch, true),
      toggle(743, 237, k.limType, kImgLimiterType, false),
      toggle(225, 226, k.solo, kImgLightSwitch, false),
      bitmap(K::Led, 57, 245, k.scEq, kImgLed), bitmap(K::Led, 601, 258, k.limOn, kImgLed),
      bitmap(K::ClipLed, 7, 56, -1, kImgLed),
      bitmap(K::FileMenu, 6, 4, -1, kImgFileMenu), bitmap(K::PresetMenu, 56, 4, -1, kImgPresetMenu),
      bitmap(K::Trigger, 129, 4, kCmdPrevious, kImgPrevious), bitmap(K::Trigger, 549, 4, kCmdNext, kImgNext),
      rect(K::PresetName, 159, 9, 544, 29),
      toggle(840, 4, k.bypass, kImgBypass, false),
  };
  // clang-format on
  std::array<VLControlSpec, kLinkedPrefix + N + kLinkedSuffix> out{};
  std::size_t i = 0;
  for (const auto& c : prefix) out[i++] = c;
  for (const auto& c : knobs) out[i++] = c;
  for (const auto& c : suffix) out[i++] = c;
  return out;
}

}  // namespace vllayout
