// Component Manager: a process-wide list of registered component entries and
// the instances opened from them.
#include "audiounit/Components.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {
// Each record starts with one of these values, so componentOf can tell a Component from a
// ComponentInstance passed in its place by reading the first four bytes.
constexpr UInt32 kComponentMagic = KZ_FOURCC('c', 'o', 'm', 'p');
constexpr UInt32 kInstanceMagic = KZ_FOURCC('i', 'n', 's', 't');
}  // namespace

struct KZComponentRecord {
  UInt32 magic = kComponentMagic;
  ComponentDescription desc{};
  ComponentRoutine entry = nullptr;
  std::string name;
  CFBundleRef bundle = nullptr;
};

// storage is atomic so SetComponentInstanceStorage and the load in CallComponentDispatch may run
// on different threads without a data race; it is null until the unit stores something.
struct KZComponentInstanceRecord {
  UInt32 magic = kInstanceMagic;
  Component component = nullptr;
  std::atomic<Handle> storage{nullptr};
};

namespace {
// m guards both containers. components keeps registration order for FindNextComponent; bundles
// maps each loaded bundle to its unit record and its view record, the view null when none is
// named.
struct Registry {
  std::mutex m;
  std::vector<Component> components;
  std::map<CFBundleRef, std::pair<Component, Component>> bundles;
};
Registry& registry() {
  static Registry* r = new Registry;  // lives as long as the process
  return *r;
}

// A component is returned as is, an instance maps to the component it was opened from, and
// anything else gives null; the pointer must address at least four readable bytes, which memcpy
// reads without alignment trouble.
Component componentOf(Component c) {
  if (!c) return nullptr;
  UInt32 magic;
  std::memcpy(&magic, c, sizeof magic);
  if (magic == kComponentMagic) return c;
  if (magic == kInstanceMagic) return reinterpret_cast<ComponentInstance>(c)->component;
  return nullptr;
}

// Zero in the wanted field is a wildcard: type 'aufx' with subtype 0 matches every effect,
// whatever its subtype.
bool matches(OSType want, OSType have) { return want == 0 || want == have; }

// Succeeds only for an Info.plist string of exactly four UTF-8 bytes; CFStringGetCStringPtr may
// return null even for a valid string, and that too counts as missing.
bool fourCC(CFBundleRef bundle, const char* key, OSType* out) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFTypeRef v = CFBundleGetValueForInfoDictionaryKey(bundle, k);
  CFRelease(k);
  const char* s = CFGetTypeID(v) == CFStringGetTypeID() ? CFStringGetCStringPtr((CFStringRef)v, kCFStringEncodingUTF8) : nullptr;
  if (!s || std::strlen(s) != 4) return false;
  *out = KZ_FOURCC(s[0], s[1], s[2], s[3]);
  return true;
}

// Gives "" when the key is absent or not a string, so callers test for emptiness.
std::string infoString(CFBundleRef bundle, const char* key) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFTypeRef v = CFBundleGetValueForInfoDictionaryKey(bundle, k);
  CFRelease(k);
  const char* s = CFGetTypeID(v) == CFStringGetTypeID() ? CFStringGetCStringPtr((CFStringRef)v, kCFStringEncodingUTF8) : nullptr;
  return s ? s : "";
}

ComponentRoutine entryNamed(CFBundleRef bundle, const std::string& name) {
  CFStringRef n = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
  void* p = n ? CFBundleGetFunctionPointerForName(bundle, n) : nullptr;
  CFRelease(n);
  return reinterpret_cast<ComponentRoutine>(p);
}
}  // namespace

extern "C" {

// The record retains the bundle and is appended under the lock, so FindNextComponent reaches it
// after every earlier registration.
Component RegisterComponentEntry(const ComponentDescription* desc, ComponentRoutine entry, const char* name,
                                 CFBundleRef bundle) {
  if (!desc || !entry) return nullptr;
  auto* c = new KZComponentRecord;
  c->desc = *desc;
  c->entry = entry;
  c->name = name ? name : "";
  c->bundle = bundle;
  CFRetain(bundle);
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  r.components.push_back(c);
  return c;
}

// Resumes after previous: with A, B, C and previous B, i stops at 1, becomes 2, and only C is
// tested. A previous not in the list leaves i past the end, giving null; a null looking matches
// everything.
Component FindNextComponent(Component previous, const ComponentDescription* looking) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  size_t i = 0;
  if (previous) {
    while (i < r.components.size() && r.components[i] != previous) ++i;
    ++i;
  }
  for (; i < r.components.size(); ++i) {
    const ComponentDescription& d = r.components[i]->desc;
    if (!looking || (matches(looking->componentType, d.componentType) &&
                     matches(looking->componentSubType, d.componentSubType) &&
                     matches(looking->componentManufacturer, d.componentManufacturer)))
      return r.components[i];
  }
  return nullptr;
}

// Takes a component or an instance; *name is a new CFString the caller releases, and the two
// trailing handles are ignored.
OSErr GetComponentInfo(Component c, ComponentDescription* desc, CFStringRef* name, Handle, Handle) {
  Component comp = componentOf(c);
  if (!comp) return invalidComponentID;
  if (desc) *desc = comp->desc;
  if (name) *name = CFStringCreateWithCString(nullptr, comp->name.c_str(), kCFStringEncodingUTF8);
  return noErr;
}

// Returns the record's bundle without retaining it.
CFBundleRef GetComponentBundle(Component c) {
  Component comp = componentOf(c);
  return comp ? comp->bundle : nullptr;
}

// The instance exists before the open selector so the unit's open handler receives it in
// ComponentOpenArgs and can set its storage; if open fails the record is deleted and *instance
// stays null.
ComponentResult OpenAComponent(Component c, ComponentInstance* instance) {
  if (instance) *instance = nullptr;
  Component comp = componentOf(c);
  if (!comp || !instance) return invalidComponentID;
  auto* ci = new KZComponentInstanceRecord;
  ci->component = comp;
  ComponentOpenArgs args{ci};
  ComponentResult result = CallComponentDispatch(ci, kComponentOpenSelect, &args, sizeof args);
  if (result != noErr) {
    delete ci;
    return result;
  }
  *instance = ci;
  return noErr;
}

// The close selector's result is ignored and the record is freed either way, so the handle must
// not be used after this call.
ComponentResult CloseComponent(ComponentInstance instance) {
  if (!instance || instance->magic != kInstanceMagic) return badComponentInstance;
  ComponentCloseArgs args{instance};
  CallComponentDispatch(instance, kComponentCloseSelect, &args, sizeof args);
  instance->magic = 0;
  delete instance;
  return noErr;
}

Component GetComponentOfInstance(ComponentInstance instance) { return instance ? instance->component : nullptr; }

void SetComponentInstanceStorage(ComponentInstance instance, Handle storage) {
  if (instance) instance->storage.store(storage);
}

Handle GetComponentInstanceStorage(ComponentInstance instance) {
  return instance ? instance->storage.load() : nullptr;
}

// The entry gets the selector, the argument record and the instance's current storage. paramSize
// is one byte, so a record over 255 bytes is reported as 0; an 8-byte AudioUnitResetArgs is
// reported as 8.
ComponentResult CallComponentDispatch(ComponentInstance instance, SInt16 what, void* args, UInt32 argsSize) {
  if (!instance || instance->magic != kInstanceMagic || !instance->component) return badComponentInstance;
  ComponentParameters p{};
  p.what = what;
  p.paramSize = argsSize > 255 ? 0 : (UInt8)argsSize;
  p.params = args;
  return instance->component->entry(&p, instance->storage.load());
}

ComponentResult CallComponentCanDo(ComponentInstance instance, SInt16 selector) {
  ComponentCanDoArgs args{selector};
  return CallComponentDispatch(instance, kComponentCanDoSelect, &args, sizeof args);
}

ComponentResult CallComponentVersion(ComponentInstance instance) {
  return CallComponentDispatch(instance, kComponentVersionSelect, nullptr, 0);
}

// Loads a plug-in bundle, reads its codes and entry names from Info.plist, and registers a unit
// record plus an optional view record once per bundle; the map key is the bundle pointer, so a
// repeat is found only when CFBundleCreate returns the same object for the path.
OSErr KZRegisterComponentBundle(const char* path, Component* unit, Component* view) {
  if (unit) *unit = nullptr;
  if (view) *view = nullptr;
  if (!path || !*path) return paramErr;
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path),
                                                         (CFIndex)std::strlen(path), true);
  CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
  CFRelease(url);
  if (!bundle) return fnfErr;
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.m);
    auto it = r.bundles.find(bundle);
    if (it != r.bundles.end()) {
      if (unit) *unit = it->second.first;
      if (view) *view = it->second.second;
      return noErr;
    }
  }
  // All three codes are required; a missing one fails the registration with paramErr.
  ComponentDescription d{};
  if (!fourCC(bundle, "ComponentType", &d.componentType) || !fourCC(bundle, "ComponentSubType", &d.componentSubType) ||
      !fourCC(bundle, "ComponentManufacturer", &d.componentManufacturer))
    return paramErr;
  std::string entryName = infoString(bundle, "AudioUnitEntry");
  std::string viewName = infoString(bundle, "ViewEntry");
  if (entryName.empty()) return paramErr;
  // Loading and symbol lookup run without the lock, so two threads may both get here for one
  // bundle; the later check keeps only the first registration.
  if (!CFBundleLoadExecutable(bundle)) return KZBundleLastLoadDamaged() ? cfragFragmentCorruptErr : cfragNoLibraryErr;
  ComponentRoutine entry = entryNamed(bundle, entryName);
  ComponentRoutine viewEntry = viewName.empty() ? nullptr : entryNamed(bundle, viewName);
  // A view entry is optional, but once ViewEntry names one, failing to find that symbol fails the
  // whole registration.
  if (!entry || (!viewName.empty() && !viewEntry)) return cfragNoSymbolErr;
  std::string name = infoString(bundle, "ComponentName");

  std::lock_guard<std::mutex> lock(r.m);
  auto it = r.bundles.find(bundle);  // another thread may have won the race
  if (it == r.bundles.end()) {
    auto* u = new KZComponentRecord;
    u->desc = d;
    u->entry = entry;
    u->name = name;
    u->bundle = bundle;
    r.components.push_back(u);
    Component v = nullptr;
    if (viewEntry) {
      auto* vr = new KZComponentRecord;
      // The view gets the same four characters as kAudioUnitCarbonViewComponentType with the
      // unit's subtype and manufacturer, so FindNextComponent on those codes finds the unit's
      // view.
      vr->desc = ComponentDescription{KZ_FOURCC('a', 'u', 'v', 'w'), d.componentSubType, d.componentManufacturer, 0, 0};
      vr->entry = viewEntry;
      vr->name = name;
      vr->bundle = bundle;
      r.components.push_back(vr);
      v = vr;
    }
    it = r.bundles.emplace(bundle, std::make_pair(u, v)).first;
  }
  // Both outputs come from the map, so a thread that lost the race returns the records the winner
  // created.
  if (unit) *unit = it->second.first;
  if (view) *view = it->second.second;
  return noErr;
}

}  // extern "C"
