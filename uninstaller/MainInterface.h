#pragma once
// The uninstaller's window and controls, connected to its controller, as the
// application's interface leaves them once loaded (awakeFromNib done).

#include "Controller.h"
#include "appkit/AppKit.h"

class MainInterface {
 public:
  explicit MainInterface(ControllerServices services);
  MainInterface(const MainInterface&) = delete;
  MainInterface& operator=(const MainInterface&) = delete;

  appkit::Window& window() { return window_; }
  Controller& controller() { return controller_; }

 private:
  appkit::Window window_;
  Controller controller_;
};
