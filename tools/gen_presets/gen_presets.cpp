// gen_presets <edition> <outdir>
//
// Writes an edition's factory presets (factory_presets.h) into outdir, each
// as <outdir>/<path><extension>, through the plug-in object's own preset-file
// writer and state writer, marked as factory presets. Fails (exit 1) on a
// parameter name the edition does not have, a value outside its range or a
// file that cannot be written.

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "IParam.h"
#include "VLFileDialog.h"
#include "VLPlug.h"
#include "factory_presets.h"

// The plug-in object keeps process-wide caches; a sanitizer build of the
// tool must not fail the build over them.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fs = std::filesystem;

namespace {

std::vector<const VLFactoryPresetSet*>& Registry() {
  static std::vector<const VLFactoryPresetSet*> sets;
  return sets;
}

// The plug-in object looks for its configuration in the Application Support
// folders: point them at a scratch folder, so that neither a real home nor a
// user's autoload preset takes part.
struct ScratchSupport {
  std::string dir;
  ScratchSupport() {
    char tmpl[] = "/tmp/gen_presets_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    setenv("KZ_USER_DOMAIN_DIR", (dir + "/user").c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", (dir + "/local").c_str(), 1);
    fs::create_directories(dir + "/user");
    fs::create_directories(dir + "/local");
  }
  ~ScratchSupport() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

int FindParam(VLPlug& plug, const char* name) {
  for (int i = 0; i < plug.NParams(); ++i)
    if (std::strcmp(plug.GetParam(i)->GetNameForHost(), name) == 0) return i;
  return -1;
}

bool Write(VLPlug& plug, const VLFactoryPreset& preset, const fs::path& outdir) {
  const VLEdition& e = plug.edition();
  plug.ApplyDefaultSettings();  // no audio runs here: applied at once
  for (const VLPresetValue& v : preset.values) {
    const int i = FindParam(plug, v.name);
    if (i < 0) {
      std::fprintf(stderr, "gen_presets: %s: no parameter \"%s\"\n", preset.path, v.name);
      return false;
    }
    IParam* p = plug.GetParam(i);
    if (!(v.value >= p->mMin && v.value <= p->mMax)) {
      std::fprintf(stderr, "gen_presets: %s: \"%s\" = %g is outside %g .. %g\n", preset.path, v.name, v.value,
                   p->mMin, p->mMax);
      return false;
    }
    p->SetValue(v.value);
  }
  const fs::path file = outdir / (std::string(preset.path) + e.presetExtension);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Current while it is written, so the state names the preset.
  plug.MakeCurrent(file.string());
  const bool ok = plug.fileDialog->saveFXP(e.uniqueID, true, file.c_str(), true);
  plug.ClearCurrent();
  if (!ok) std::fprintf(stderr, "gen_presets: cannot write %s: %s\n", file.c_str(), plug.fileDialog->lastError.c_str());
  return ok;
}

}  // namespace

const std::vector<const VLFactoryPresetSet*>& VLFactoryPresetSets() { return Registry(); }

VLFactoryPresetRegistration::VLFactoryPresetRegistration(const VLFactoryPresetSet* set) {
  Registry().push_back(set);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_presets <edition> <outdir>\neditions:");
    for (const auto* s : VLFactoryPresetSets()) std::fprintf(stderr, " %s", s->edition);
    std::fprintf(stderr, "\n");
    return 2;
  }
  const VLFactoryPresetSet* set = nullptr;
  for (const auto* s : VLFactoryPresetSets())
    if (std::strcmp(s->edition, argv[1]) == 0) set = s;
  if (!set) {
    std::fprintf(stderr, "gen_presets: no edition \"%s\"\n", argv[1]);
    return 1;
  }
  ScratchSupport scratch;
  if (scratch.dir.empty()) {
    std::fprintf(stderr, "gen_presets: no scratch folder\n");
    return 1;
  }
  std::unique_ptr<VLPlug> plug = set->make();
  if (!plug || !plug->fileDialog) return 1;
  bool ok = true;
  for (const VLFactoryPreset& preset : set->presets) ok = Write(*plug, preset, argv[2]) && ok;
  return ok ? 0 : 1;
}
