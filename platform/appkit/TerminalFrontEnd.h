#pragma once
// Shows a window on a text terminal and turns typed lines into clicks: every
// shown, enabled button is offered with its key; an empty line is Return (the
// default button); "size W H" drags the resize grip. The window is printed
// whenever it is displayed and after every choice.

#include <cstdio>
#include <string>

#include "appkit/AppKit.h"

namespace appkit {

class TerminalFrontEnd {
 public:
  TerminalFrontEnd(Window& window, Application& application, std::FILE* in, std::FILE* out);
  ~TerminalFrontEnd();
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  // Runs until the application quits or the input ends (which quits it).
  void run();

  // The window as text: title and size, then its shown controls from top to bottom.
  static std::string render(const Window& window);

 private:
  void handle(const std::string& line);

  Window& window_;
  Application& application_;
  std::FILE* in_;
  std::FILE* out_;
  std::string lastShown_;
};

}  // namespace appkit
