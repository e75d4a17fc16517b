// The protocol of an AudioUnit's Cocoa view factory: the class a host
// creates by the name the unit's CocoaUI property gives.
#pragma once

#include "cocoa/AppKit.h"

class KZ_COCOA_API AUCocoaUIBase {
 public:
  static constexpr const char* kProtocolName = "AUCocoaUIBase";
  virtual ~AUCocoaUIBase();
  virtual unsigned interfaceVersion() = 0;
  // A view for the unit (an AudioUnit handle), or null. The view's owner
  // keeps it; the host retains it when it puts it in a window.
  virtual NSView* uiViewForAudioUnit(void* audioUnit, NSSize preferredSize) = 0;
  // The factory side of an object, or null when it adopts no such protocol.
  static AUCocoaUIBase* of(NSObject* object) {
    return object ? static_cast<AUCocoaUIBase*>(object->protocolInterface(kProtocolName)) : nullptr;
  }
};
