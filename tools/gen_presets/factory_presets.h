#pragma once
// Factory presets as data: for each edition, a table of presets, each a path
// below the factory folder (sub-folders become submenus; the extension is
// added) and the parameter values that differ from the defaults, by the
// parameters' stored names. Every other parameter is at its default.
//
// An edition registers its table and how to make its plug-in object with
// GEN_PRESET_SET at file scope in its own file here.

#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class VLPlug;

struct VLPresetValue {
  const char* name;  // the parameter's host name (also its stored name)
  double value;      // in the parameter's own units
};

struct VLFactoryPreset {
  const char* path;  // "Mix Bus/Gentle Glue"
  std::vector<VLPresetValue> values;
};

struct VLFactoryPresetSet {
  const char* edition;                  // the name gen_presets is called with
  std::unique_ptr<VLPlug> (*make)();    // the edition's plug-in object
  std::span<const VLFactoryPreset> presets;
};

const std::vector<const VLFactoryPresetSet*>& VLFactoryPresetSets();

struct VLFactoryPresetRegistration {
  explicit VLFactoryPresetRegistration(const VLFactoryPresetSet* set);
};

#define GEN_PRESET_SET_CAT2(a, b) a##b
#define GEN_PRESET_SET_CAT(a, b) GEN_PRESET_SET_CAT2(a, b)
#define GEN_PRESET_SET(set) \
  static const VLFactoryPresetRegistration GEN_PRESET_SET_CAT(gen_preset_set_, __LINE__)(&(set))
