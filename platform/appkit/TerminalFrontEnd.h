#pragma once
// Shows a window on a text terminal and turns typed keys into clicks: every
// shown, enabled button is offered with its key; Return is the default
// button; "size W H" drags the resize grip. On a terminal a key acts as soon
// as it is pressed; from a pipe
// or file, keys are read a line at a time, an empty line being Return. The
// window is printed whenever it is displayed and after every choice.

#include <termios.h>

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
  // The next choice as handle() takes it; false at the end of the input.
  bool nextChoice(std::string& line);
  void enterKeyMode();
  void leaveKeyMode();

  Window& window_;
  Application& application_;
  std::FILE* in_;
  std::FILE* out_;
  std::string lastShown_;
  bool keyMode_ = false;  // the terminal hands over single keys
  termios saved_{};
};

}  // namespace appkit
