#pragma once
// A small window model: what a one-window dialog application needs of a
// desktop toolkit. Coordinates are points with the origin at the bottom left
// and y growing upwards, for the screen as for a window's views.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace appkit {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect makeRect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

// Which of a view's margins and extents follow a change of its superview's size.
enum AutoresizingMask : unsigned {
  ViewNotSizable = 0,
  ViewMinXMargin = 1,     // left margin
  ViewWidthSizable = 2,
  ViewMaxXMargin = 4,     // right margin
  ViewMinYMargin = 8,     // bottom margin: the view keeps its distance to the top
  ViewHeightSizable = 16,
  ViewMaxYMargin = 32,    // top margin
};

class Window;

class View {
 public:
  explicit View(Rect frame = {});
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Rect frame() const { return frame_; }
  // Moves and resizes the view; its subviews follow by their masks.
  void setFrame(Rect frame);
  Rect bounds() const { return {{0, 0}, frame_.size}; }
  // The frame in the coordinates of the window's content view.
  Rect frameInWindow() const;

  unsigned autoresizingMask() const { return mask_; }
  void setAutoresizingMask(unsigned mask) { mask_ = mask; }

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  // True when the view would be drawn: it and its ancestors are shown, it
  // lies on a selected tab page and it is in a window.
  bool isVisible() const;

  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }

  View* superview() const { return superview_; }
  Window* window() const;
  const std::vector<std::unique_ptr<View>>& subviews() const { return subviews_; }

  template <class T>
  T* addSubview(std::unique_ptr<T> view) {
    T* raw = view.get();
    adopt(std::move(view));
    return raw;
  }

 protected:
  // Whether a subview is on screen while this view is; tab views show one page.
  virtual bool showsSubview(const View&) const { return true; }
  void adopt(std::unique_ptr<View> view);

 private:
  friend class Window;
  void resizeWithOldSuperviewSize(Size oldSize);

  Rect frame_;
  unsigned mask_ = ViewNotSizable;
  bool hidden_ = false;
  long tag_ = 0;
  View* superview_ = nullptr;
  Window* window_ = nullptr;  // set on a window's content view only
  std::vector<std::unique_ptr<View>> subviews_;
};

class Control : public View {
 public:
  using View::View;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  bool enabled_ = true;
};

class Button;

// The part of a button that a window can name as its default (Return) button.
class ButtonCell {
 public:
  explicit ButtonCell(Button& button) : button_(button) {}
  Button& controlView() const { return button_; }

 private:
  Button& button_;
};

enum class ButtonType { MomentaryPush, PushOnPushOff };
enum ControlState : int { OffState = 0, OnState = 1 };

class Button : public Control {
 public:
  explicit Button(Rect frame = {}, std::string title = {});

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  ButtonType buttonType() const { return type_; }
  void setButtonType(ButtonType type) { type_ = type; }
  int state() const { return state_; }
  void setState(int state) { state_ = state; }
  // The key that clicks the button: "\r" for Return, else one character.
  const std::string& keyEquivalent() const { return key_; }
  void setKeyEquivalent(std::string key) { key_ = std::move(key); }
  ButtonCell* cell() { return &cell_; }

  // The target-action pair: one function that receives the sender.
  void setAction(std::function<void(Button*)> action) { action_ = std::move(action); }
  // A click: a two-state button first flips its state; a disabled one does nothing.
  void performClick();

 private:
  std::string title_;
  ButtonType type_ = ButtonType::MomentaryPush;
  int state_ = OffState;
  std::string key_;
  ButtonCell cell_{*this};
  std::function<void(Button*)> action_;
};

class TextField : public Control {
 public:
  explicit TextField(Rect frame = {}, std::string value = {});
  const std::string& stringValue() const { return value_; }
  void setStringValue(std::string value) { value_ = std::move(value); }

 private:
  std::string value_;
};

class ScrollView;

class TextView : public View {
 public:
  using View::View;
  const std::string& string() const { return text_; }
  void setString(std::string text) { text_ = std::move(text); }
  ScrollView* enclosingScrollView() const;

 private:
  std::string text_;
};

class ScrollView : public View {
 public:
  using View::View;
  // The scrolled view fills the scroll view and follows its size.
  template <class T>
  T* setDocumentView(std::unique_ptr<T> view) {
    view->setFrame(bounds());
    view->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    document_ = view.get();
    return addSubview(std::move(view));
  }
  View* documentView() const { return document_; }

 private:
  View* document_ = nullptr;
};

// Pages that fill the tab view; one of them is shown.
class TabView : public View {
 public:
  using View::View;
  View* addTabViewItem();
  int numberOfTabViewItems() const { return static_cast<int>(pages_.size()); }
  View* tabViewItemView(int index) const;
  void selectTabViewItemAtIndex(int index);
  int indexOfSelectedTabViewItem() const { return selected_; }

 protected:
  bool showsSubview(const View& view) const override;

 private:
  std::vector<View*> pages_;
  int selected_ = -1;
};

struct Screen {
  // The main screen, in points; a setting so that placement is predictable.
  static Rect mainFrame();
  static void setMainFrame(Rect frame);
};

class Window {
 public:
  explicit Window(Rect frame);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Rect frame() const { return frame_; }
  // Moves and resizes the window; the content view and its subviews follow.
  // A program may set any frame: the size limits bind the user only.
  void setFrame(Rect frame, bool display, bool animate = false);
  Size minSize() const { return minSize_; }
  void setMinSize(Size size) { minSize_ = size; }
  Size maxSize() const { return maxSize_; }
  void setMaxSize(Size size) { maxSize_ = size; }
  // Places the window in the middle of the main screen.
  void center();
  // The user dragging the resize grip: the size is held within the limits
  // and the top left corner stays put.
  void resizeByUser(Size requested);

  bool showsResizeIndicator() const { return resizeIndicator_; }
  void setShowsResizeIndicator(bool shows) { resizeIndicator_ = shows; }
  ButtonCell* defaultButtonCell() const { return defaultCell_; }
  void setDefaultButtonCell(ButtonCell* cell) { defaultCell_ = cell; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  View& contentView() { return *content_; }
  const View& contentView() const { return *content_; }

  // Draws the window now, through the display handler of whoever shows it.
  void display();
  void setDisplayHandler(std::function<void(Window&)> handler) { displayHandler_ = std::move(handler); }
  int displayCount() const { return displayCount_; }
  int animatedFrameChanges() const { return animations_; }

 private:
  Rect frame_;
  Size minSize_, maxSize_;
  bool resizeIndicator_ = true;
  ButtonCell* defaultCell_ = nullptr;
  std::string title_;
  std::unique_ptr<View> content_;
  std::function<void(Window&)> displayHandler_;
  int displayCount_ = 0;
  int animations_ = 0;
};

class Application {
 public:
  // Asks the application to quit; its event loop ends at the next turn.
  void terminate() { terminated_ = true; }
  bool isTerminated() const { return terminated_; }

 private:
  bool terminated_ = false;
};

}  // namespace appkit
