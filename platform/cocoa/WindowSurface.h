// Internal: what a back end does for one shown window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cocoa/AppKit.h"

class WindowSurface {
 public:
  virtual ~WindowSurface() = default;
  // Shows the framebuffer's pixels in [x0, x1) x [y0, y1) (rows top down).
  virtual void present(const uint32_t* pixels, int width, int height, int x0, int y0, int x1,
                       int y1) = 0;
  // The pixels the real window shows now, 0xAARRGGBB with alpha 255.
  virtual bool readPixels(std::vector<uint32_t>& out) = 0;
  virtual void setTitle(const std::string& title) = 0;
  virtual unsigned long nativeId() const = 0;
};

namespace kzx11 {
bool DisplayAvailable();
// The display's connection was lost after it was open; the windows were told
// as if a person had closed them.
bool ConnectionLost();
// Null when no display can be opened.
std::unique_ptr<WindowSurface> CreateSurface(NSWindow* window, int width, int height,
                                             const std::string& title);
bool ScreenSize(int& width, int& height);
bool QueryPointer(int& rootX, int& rootY);
bool WarpPointer(int rootX, int rootY);
// The shared connection for the rest of the back end (a Display*, null when
// none can be opened); hold DisplayMutex() around every call on it.
void* DisplayHandle();
std::recursive_mutex& DisplayMutex();
}  // namespace kzx11
