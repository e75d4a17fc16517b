// Component Manager: registered components, their instances and the entry
// call with component selectors.
#pragma once

#include "corefoundation/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt32 ComponentResult;
typedef struct KZComponentRecord* Component;
typedef struct KZComponentInstanceRecord* ComponentInstance;

typedef struct ComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  UInt32 componentFlags;
  UInt32 componentFlagsMask;
} ComponentDescription;

// What a component's entry receives: the selector and a pointer to the
// selector's argument record (see AudioUnit.h for the records).
typedef struct ComponentParameters {
  UInt8 flags;
  UInt8 paramSize;  // size of the argument record in bytes (0 when more than 255)
  SInt16 what;      // the selector
  void* params;     // the argument record
} ComponentParameters;

typedef ComponentResult (*ComponentRoutine)(ComponentParameters* params, void* storage);

enum {
  kComponentOpenSelect = -1,
  kComponentCloseSelect = -2,
  kComponentCanDoSelect = -3,
  kComponentVersionSelect = -4,
};

#define badComponentSelector ((ComponentResult)0x80008002)
#define badComponentInstance ((ComponentResult)0x80008001)
enum { invalidComponentID = -3000 };

// Argument records of the component selectors.
typedef struct ComponentOpenArgs {
  ComponentInstance instance;  // the new instance
} ComponentOpenArgs;
typedef struct ComponentCloseArgs {
  ComponentInstance instance;
} ComponentCloseArgs;
typedef struct ComponentCanDoArgs {
  SInt16 selector;  // the selector asked about
} ComponentCanDoArgs;

// ---- registration
// Registers an entry under a description. `bundle` (may be null) is
// retained; a component's entry is never unregistered.
Component RegisterComponentEntry(const ComponentDescription* desc, ComponentRoutine entry, const char* name,
                                 CFBundleRef bundle);
// The next registered component after `previous` (null: from the start)
// whose type, subtype and manufacturer match `looking`; 0 fields match any.
Component FindNextComponent(Component previous, const ComponentDescription* looking);
// Description of a component, or of the component of an instance (a
// ComponentInstance cast to Component is accepted, as on the system).
// `name` receives a new string the caller releases, when not null.
OSErr GetComponentInfo(Component c, ComponentDescription* desc, CFStringRef* name, Handle info, Handle icon);
CFBundleRef GetComponentBundle(Component c);

// ---- instances
// Creates an instance and calls the entry's open selector; on failure the
// instance is gone and *instance is null.
ComponentResult OpenAComponent(Component c, ComponentInstance* instance);
// Calls the close selector, then frees the instance.
ComponentResult CloseComponent(ComponentInstance instance);
Component GetComponentOfInstance(ComponentInstance instance);
void SetComponentInstanceStorage(ComponentInstance instance, Handle storage);
Handle GetComponentInstanceStorage(ComponentInstance instance);
// Calls the instance's entry with a selector and its argument record.
ComponentResult CallComponentDispatch(ComponentInstance instance, SInt16 what, void* args, UInt32 argsSize);
ComponentResult CallComponentCanDo(ComponentInstance instance, SInt16 selector);
ComponentResult CallComponentVersion(ComponentInstance instance);

// ---- component bundles (our addition: what the system does at scan time)
// Loads the bundle at `path` (a "<Name>.component" folder), loads its
// executable with local symbols and registers its components from the info
// file's keys:
//   AudioUnitEntry, ViewEntry     exported entry names (the view entry is optional)
//   ComponentType, ComponentSubType, ComponentManufacturer   four-character codes
//   ComponentName                 the name hosts show
// Loading the same bundle again answers the components registered before.
// `unit` and `view` (either may be null) receive the components; `view` is
// null when the bundle has no view entry. Errors: fnfErr when the folder is
// not a bundle, cfragNoSymbolErr when an entry is missing, cfragNoLibraryErr
// when the executable does not load, cfragFragmentCorruptErr when it is
// damaged (cut short, not a shared library), paramErr for a malformed info file.
enum { fnfErr = -43, cfragNoLibraryErr = -2801, cfragNoSymbolErr = -2802, cfragFragmentCorruptErr = -2820 };
OSErr KZRegisterComponentBundle(const char* path, Component* unit, Component* view);

#ifdef __cplusplus
}
#endif
