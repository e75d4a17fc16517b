#pragma once
// Finding the windows a program under test shows on the virtual X server.
// Include after gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <string>

namespace {

// A top-level window by its title, or 0.
inline Window FindWindow(Display* d, const std::string& title) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace
