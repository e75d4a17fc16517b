/*
 * Holds a small headless model of AppKit-style views and windows: a view tree with frames and
 * autoresizing masks, buttons, text fields, tab views that show one page, a settable main screen
 * and windows that count displays and animations. A size change travels down the tree.
 * Window::setFrame sizes the content view, and each View::setFrame whose size changed calls
 * resizeWithOldSuperviewSize on its subviews, which set their own frames in turn. Visibility and
 * the owning window are found by walking superview links up to the root content view, the only
 * view with window_ set.
 */
#include "appkit/AppKit.h"

#include <algorithm>
#include <cmath>

namespace appkit {

namespace {

// Shares a change of the superview's extent among the parts of one axis that
// the mask marks flexible, evenly; with none flexible the low margin is kept.
void resizeAxis(double& origin, double& extent, double delta, bool lowFlexible, bool extentFlexible,
                bool highFlexible) {
  // The high margin has no field of its own, but it still takes a share. With a delta of 30 and
  // all three parts flexible, origin and extent each grow by 10, and the remaining 10 widens the
  // gap on the high side.
  const int flexible = int(lowFlexible) + int(extentFlexible) + int(highFlexible);
  if (flexible == 0 || delta == 0) return;
  const double share = delta / flexible;
  if (lowFlexible) origin += share;
  // Shrinking past zero stops at an empty extent instead of going negative.
  if (extentFlexible) extent = std::max(0.0, extent + share);
}

// The main screen's frame until Screen::setMainFrame replaces it.
Rect gMainScreen = makeRect(0, 0, 1440, 900);

}  // namespace

View::View(Rect frame) : frame_(frame) {}
View::~View() = default;

// The old size is captured before overwriting, since subviews compare it with the new one; a move
// with no size change leaves subviews alone.
void View::setFrame(Rect frame) {
  const Size old = frame_.size;
  frame_ = frame;
  if (old == frame.size) return;
  for (auto& sub : subviews_) sub->resizeWithOldSuperviewSize(old);
}

// Reads superview_ without a check, so it must be called only on a view that has a superview, as
// setFrame does.
void View::resizeWithOldSuperviewSize(Size oldSize) {
  const Size now = superview_->frame_.size;
  Rect f = frame_;
  resizeAxis(f.origin.x, f.size.width, now.width - oldSize.width, mask_ & ViewMinXMargin,
             mask_ & ViewWidthSizable, mask_ & ViewMaxXMargin);
  resizeAxis(f.origin.y, f.size.height, now.height - oldSize.height, mask_ & ViewMinYMargin,
             mask_ & ViewHeightSizable, mask_ & ViewMaxYMargin);
  setFrame(f);
}

// Sums the origins of the ancestors below the root, which gives the frame in the content view's
// coordinates.
Rect View::frameInWindow() const {
  Rect r = frame_;
  // The content view sits at the window's corner; its own frame adds nothing.
  for (const View* v = superview_; v && v->superview_; v = v->superview_) {
    r.origin.x += v->frame_.origin.x;
    r.origin.y += v->frame_.origin.y;
  }
  return r;
}

// Every view up the chain must be unhidden and shown by its parent, which excludes tab pages that
// are not selected. The root must also be unhidden and attached to a window.
bool View::isVisible() const {
  const View* v = this;
  for (; v->superview_; v = v->superview_) {
    if (v->hidden_ || !v->superview_->showsSubview(*v)) return false;
  }
  return !v->hidden_ && v->window_ != nullptr;
}

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return v->window_;
}

// Only superview_ is set; window() finds the window by walking to the root.
void View::adopt(std::unique_ptr<View> view) {
  view->superview_ = this;
  subviews_.push_back(std::move(view));
}

Button::Button(Rect frame, std::string title) : Control(frame), title_(std::move(title)) {}

// A disabled button ignores clicks. A push-on-push-off button flips its state before the action
// runs, so the action sees the new state.
void Button::performClick() {
  if (!isEnabled()) return;
  if (type_ == ButtonType::PushOnPushOff) state_ = state_ == OnState ? OffState : OnState;
  if (action_) action_(this);
}

TextField::TextField(Rect frame, std::string value) : Control(frame), value_(std::move(value)) {}

ScrollView* TextView::enclosingScrollView() const {
  for (View* v = superview(); v; v = v->superview()) {
    if (auto* scroll = dynamic_cast<ScrollView*>(v)) return scroll;
  }
  return nullptr;
}

// Each page fills the tab view and resizes with it, and the first page added becomes the selected
// one.
View* TabView::addTabViewItem() {
  auto page = std::make_unique<View>(bounds());
  page->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
  View* raw = addSubview(std::move(page));
  pages_.push_back(raw);
  if (selected_ < 0) selected_ = 0;
  return raw;
}

View* TabView::tabViewItemView(int index) const {
  // Indexes out of range give null instead of reaching past pages_.
  return index >= 0 && index < numberOfTabViewItems() ? pages_[static_cast<size_t>(index)] : nullptr;
}

// Indexes out of range leave the selection unchanged.
void TabView::selectTabViewItemAtIndex(int index) {
  if (index >= 0 && index < numberOfTabViewItems()) selected_ = index;
}

// Subviews that are not pages are always shown.
bool TabView::showsSubview(const View& view) const {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i] == &view) return static_cast<int>(i) == selected_;
  }
  return true;
}

Rect Screen::mainFrame() { return gMainScreen; }
void Screen::setMainFrame(Rect frame) { gMainScreen = frame; }

// Minimum and maximum size both start at the initial size, so user resizing stays at that size
// until they are changed.
Window::Window(Rect frame)
    : frame_(frame), minSize_(frame.size), maxSize_(frame.size),
      content_(std::make_unique<View>(Rect{{0, 0}, frame.size})) {
  content_->window_ = this;
  content_->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
}

// The content view is always placed at 0,0 with the window's size; animate only bumps a counter.
void Window::setFrame(Rect frame, bool display, bool animate) {
  frame_ = frame;
  content_->setFrame({{0, 0}, frame.size});
  if (animate) ++animations_;
  if (display) this->display();
}

// Floors to whole points, so an odd leftover leaves the extra point on the high side.
void Window::center() {
  const Rect screen = Screen::mainFrame();
  frame_.origin.x = std::floor(screen.minX() + (screen.size.width - frame_.size.width) / 2);
  frame_.origin.y = std::floor(screen.minY() + (screen.size.height - frame_.size.height) / 2);
}

// The std::max keeps clamp's upper bound at or above its lower bound when the maximum is under the
// minimum. The top edge stays fixed: a frame at y 100 with height 500 has its top at 600, so
// resizing to height 400 moves the origin to 200.
void Window::resizeByUser(Size requested) {
  Size size{std::clamp(requested.width, minSize_.width, std::max(minSize_.width, maxSize_.width)),
            std::clamp(requested.height, minSize_.height, std::max(minSize_.height, maxSize_.height))};
  const double top = frame_.maxY();
  setFrame({{frame_.origin.x, top - size.height}, size}, true);
}

void Window::display() {
  ++displayCount_;
  if (displayHandler_) displayHandler_(*this);
}

}  // namespace appkit
