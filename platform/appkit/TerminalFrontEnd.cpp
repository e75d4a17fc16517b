/*
 * Prints a Window as text and turns typed input into button clicks and user resizes. The
 * constructor installs a display handler on the window that renders the picture, writes it and
 * records it in lastShown_; the destructor removes the handler again. run() switches a terminal to
 * single-key mode where it can, then loops: nextChoice reads a choice, handle acts on it, and the
 * window is redrawn only if its rendering changed. render walks the view tree with collect, sorts
 * the items top to bottom, and joins items whose tops lie close together onto one line.
 */
#include "appkit/TerminalFrontEnd.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <sstream>
#include <vector>

namespace appkit {

namespace {

// top is the item's maxY in window coordinates, so a larger top means higher on screen.
struct Item {
  double top = 0, left = 0;
  std::string text;
  bool block = false;  // printed on lines of its own
};

std::string keyLabel(const std::string& key) { return key == "\r" ? "Return" : key; }

// The terminal settings to put back if a signal ends the program in key mode.
int gRestoreFd = -1;
// These are kept at file scope because the signal handler has no object to reach; gRestoreFd is -1
// whenever no settings need restoring.
termios gRestore{};

// Puts back the saved settings, then restores the default action and raises the signal again, so
// the process still ends by that same signal.
void restoreAndDie(int sig) {
  if (gRestoreFd >= 0) tcsetattr(gRestoreFd, TCSANOW, &gRestore);
  signal(sig, SIG_DFL);
  raise(sig);
}

// One byte straight from the descriptor: no stdio buffer holds keys back.
int readByte(int fd) {
  unsigned char c;
  for (;;) {
    // Retries when a signal interrupts the read; end of file or any other error yields EOF.
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return EOF;
  }
}

bool onScreen(const View& view, const Window& window) {
  const Rect r = view.frameInWindow();
  const Size content = window.frame().size;
  // The view's rectangle must overlap the window's size; strict comparisons leave out a view that
  // only touches an edge.
  return r.maxY() > 0 && r.minY() < content.height && r.maxX() > 0 && r.minX() < content.width;
}

void collect(const View& view, const Window& window, std::vector<Item>& items) {
  // Returns before recursing, so a hidden view or an unselected tab page drops its whole subtree.
  if (!view.isVisible()) return;
  const Rect r = view.frameInWindow();
  if (auto* button = dynamic_cast<const Button*>(&view)) {
    if (onScreen(view, window) && button->isEnabled()) {
      std::string face = button->title();
      // An untitled button shows a marker that depends on its state instead of a title.
      if (face.empty()) face = button->state() == OnState ? "(-)" : "(+)";
      items.push_back({r.maxY(), r.minX(), "[" + keyLabel(button->keyEquivalent()) + "] " + face});
    }
  } else if (auto* field = dynamic_cast<const TextField*>(&view)) {
    if (onScreen(view, window) && !field->stringValue().empty()) {
      items.push_back({r.maxY(), r.minX(), field->stringValue()});
    }
  } else if (auto* text = dynamic_cast<const TextView*>(&view)) {
    // A text view inside a scroll view is judged by the scroll view's frame, the area actually
    // shown, rather than by its own frame.
    const View* shown = text->enclosingScrollView();
    if (onScreen(shown ? *shown : view, window)) {
      items.push_back({r.maxY(), r.minX(), text->string(), true});
    }
  }
  for (const auto& sub : view.subviews()) collect(*sub, window, items);
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(Window& window, Application& application, std::FILE* in,
                                   std::FILE* out)
    : window_(window), application_(application), in_(in), out_(out) {
  // The lambda captures this, so the destructor must remove it before the object goes away.
  window_.setDisplayHandler([this](Window& w) {
    const std::string text = render(w);
    lastShown_ = text;
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  });
}

TerminalFrontEnd::~TerminalFrontEnd() {
  leaveKeyMode();
  window_.setDisplayHandler(nullptr);
}

void TerminalFrontEnd::enterKeyMode() {
  const int fd = fileno(in_);
  // Input that is not a terminal, or whose settings cannot be read, leaves the front end in line
  // mode without any error.
  if (fd < 0 || !isatty(fd) || tcgetattr(fd, &saved_) != 0) return;
  termios keys = saved_;
  // With ICANON off, bytes arrive without Enter; with ECHO off, nextChoice echoes only what it
  // accepts. VMIN 1 and VTIME 0 make each read wait for one byte.
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &keys) != 0) return;
  keyMode_ = true;
  // The globals are filled in only after the switch succeeded, and before the handlers are
  // installed.
  gRestore = saved_;
  gRestoreFd = fd;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, restoreAndDie);
}

void TerminalFrontEnd::leaveKeyMode() {
  if (!keyMode_) return;
  // The early return above means that a second call, from run() and then the destructor, does
  // nothing.
  tcsetattr(fileno(in_), TCSANOW, &saved_);
  keyMode_ = false;
  gRestoreFd = -1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
}

bool TerminalFrontEnd::nextChoice(std::string& line) {
  line.clear();
  if (!keyMode_) {
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line += static_cast<char>(c);
    // In line mode, false comes only when the input ends with nothing read, so a last line without
    // a newline still counts.
    return !(c == EOF && line.empty());
  }
  const int fd = fileno(in_);
  const int c = readByte(fd);
  // Byte 4 is Control-D, which reaches the program as a byte because canonical mode is off.
  if (c == EOF || c == 4) return false;  // end of input, or Control-D
  // Return yields an empty line, which handle takes as a click on the default button.
  if (c == '\r' || c == '\n') {
    std::fputs("Return\n", out_);
    return true;
  }
  line = std::string(1, static_cast<char>(c));
  // Typing 's' starts a line for "size". Backspace never removes the first 's', and other control
  // bytes are ignored.
  if (c == 's' || c == 'S') {
    // "size W H" needs its numbers: the rest of the line, shown as typed.
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    int d;
    while ((d = readByte(fd)) != EOF && d != '\n' && d != '\r') {
      if (d == 0x7F || d == '\b') {
        if (line.size() > 1) {
          line.pop_back();
          // Steps back, overwrites the character with a space and steps back again, so it vanishes
          // from the screen.
          std::fputs("\b \b", out_);
        }
      } else if (d >= 0x20) {
        line += static_cast<char>(d);
        std::fputc(d, out_);
      }
      std::fflush(out_);
    }
    std::fputc('\n', out_);
    return true;
  }
  std::fputs((line + "\n").c_str(), out_);
  return true;
}

std::string TerminalFrontEnd::render(const Window& window) {
  std::vector<Item> items;
  collect(window.contentView(), window, items);
  // Sorts by top in descending order, because y grows upwards, then left to right. The stable sort
  // keeps tree order for ties.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.top != b.top ? a.top > b.top : a.left < b.left;
  });
  std::ostringstream out;
  out << "\n=== " << window.title() << " (" << std::lround(window.frame().size.width) << " x "
      << std::lround(window.frame().size.height) << ") ===\n";
  // Controls whose tops lie within a few points of each other share a line.
  for (size_t i = 0; i < items.size();) {
    // Each text view gets ruled lines of its own, and its text is given a final newline when it
    // lacks one.
    if (items[i].block) {
      out << "----------------------------------------\n" << items[i].text;
      if (!items[i].text.empty() && items[i].text.back() != '\n') out << '\n';
      out << "----------------------------------------\n";
      ++i;
      continue;
    }
    size_t j = i;
    std::string line;
    // Joins the items that follow while they lie less than 6 points below the first item's top:
    // with tops 100, 97 and 92, the first two share a line and 92 starts the next.
    while (j < items.size() && !items[j].block && items[i].top - items[j].top < 6) {
      if (!line.empty()) line += "   ";
      line += items[j++].text;
    }
    // A field's further lines keep the indent.
    for (size_t at = 0; (at = line.find('\n', at)) != std::string::npos; at += 3) line.replace(at, 1, "\n  ");
    out << "  " << line << '\n';
    i = j;
  }
  return out.str();
}

void TerminalFrontEnd::run() {
  enterKeyMode();
  // Shows the window once before the first prompt.
  window_.display();
  std::string line;
  while (!application_.isTerminated()) {
    std::fputs("> ", out_);
    std::fflush(out_);
    // The end of input quits the application, which also ends the loop.
    if (!nextChoice(line)) {
      application_.terminate();
      break;
    }
    handle(line);
    // A choice whose last step redrew the window needs no second picture.
    if (!application_.isTerminated() && render(window_) != lastShown_) window_.display();
  }
  leaveKeyMode();
}

void TerminalFrontEnd::handle(const std::string& rawLine) {
  std::string line = rawLine;
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  size_t start = 0;
  while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
  line.erase(0, start);

  std::vector<Button*> buttons;
  // Walks the whole view tree, depth first, and keeps the buttons that are visible and enabled.
  std::vector<View*> stack{&window_.contentView()};
  while (!stack.empty()) {
    View* v = stack.back();
    stack.pop_back();
    if (auto* b = dynamic_cast<Button*>(v); b && b->isVisible() && b->isEnabled()) buttons.push_back(b);
    for (const auto& sub : v->subviews()) stack.push_back(sub.get());
  }

  if (line.empty()) {
    ButtonCell* cell = window_.defaultButtonCell();
    // Clicks the default button only if it is among the buttons collected, so a hidden or disabled
    // default button does nothing.
    if (cell && std::find(buttons.begin(), buttons.end(), &cell->controlView()) != buttons.end()) {
      cell->controlView().performClick();
    }
    return;
  }
  // Tests for the "size" prefix; "size 400 300" calls resizeByUser with 400 by 300, and anything
  // without two numbers prints the usage line.
  if (line.rfind("size", 0) == 0) {
    std::istringstream in(line.substr(4));
    double w = 0, h = 0;
    if (in >> w >> h) window_.resizeByUser({w, h});
    else std::fputs("Usage: size WIDTH HEIGHT\n", out_);
    return;
  }
  // Only the first character counts, lowercased, and the first button in walk order whose key
  // matches it is clicked.
  const std::string key(1, static_cast<char>(std::tolower(static_cast<unsigned char>(line[0]))));
  for (Button* b : buttons) {
    if (b->keyEquivalent() == key) {
      b->performClick();
      return;
    }
  }
  std::fputs("No such choice.\n", out_);
}

}  // namespace appkit
