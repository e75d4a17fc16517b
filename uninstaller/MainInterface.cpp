/*
 * Builds the uninstaller's window in code and wires every control to the controller's outlets. The
 * window gets a two-page tab view (introduction and progress), Cancel and OK buttons, a details
 * toggle with its caption, and a scroll view holding a text view. The three buttons share one
 * action that forwards to Controller::buttonAction, which tells them apart by tag. awakeFromNib is
 * called last, after every outlet has been set.
 */
#include "MainInterface.h"

using namespace appkit;

namespace {

// Shown on the introduction page in the details field, below the empty title field.
constexpr const char* kInfoText =
    "This removes the KZ Series plug-ins (KZMS-1 XL, KZMS-1 and KZ-1) from this computer. "
    "Administrator rights are needed: you may be asked for a password.";

// Creates a T from args, passes its ownership to parent and sets its resizing mask; the returned
// pointer stays usable as long as parent keeps the view.
template <class T, class... Args>
T* add(View& parent, unsigned mask, Args&&... args) {
  T* view = parent.addSubview(std::make_unique<T>(std::forward<Args>(args)...));
  view->setAutoresizingMask(mask);
  return view;
}

}  // namespace

// Points, origin at the bottom left. The details' scroll view starts below
// the window's bottom edge and comes into view as the window grows downward.
MainInterface::MainInterface(ControllerServices services)
    : window_(makeRect(100, 100, 441, 228)), controller_(std::move(services)) {
  View& content = window_.contentView();
  Controller& c = controller_;
  // Every control keeps its distance to the top edge, so when the window grows the added space
  // opens at the bottom.
  const unsigned keepTop = ViewMinYMargin;

  c.m_mainWindow = &window_;
  c.m_tabView = add<TabView>(content, ViewWidthSizable | keepTop, makeRect(0, 56, 441, 172));
  View* intro = c.m_tabView->addTabViewItem();
  View* progress = c.m_tabView->addTabViewItem();
  c.m_infoTextTitle = add<TextField>(*intro, ViewWidthSizable | keepTop, makeRect(20, 130, 401, 24));
  c.m_infoTextDetails = add<TextField>(*intro, ViewWidthSizable | keepTop, makeRect(20, 40, 401, 80), kInfoText);
  c.m_statusMessage = add<TextField>(*progress, ViewWidthSizable | keepTop, makeRect(20, 80, 401, 24));

  c.m_cancelButton = add<Button>(content, ViewMinXMargin | keepTop, makeRect(247, 12, 88, 32), "Cancel");
  c.m_cancelButton->setTag(Controller::kTagCancel);
  c.m_cancelButton->setKeyEquivalent("c");
  c.m_okButton = add<Button>(content, ViewMinXMargin | keepTop, makeRect(339, 12, 88, 32), "OK");
  c.m_okButton->setTag(Controller::kTagOK);
  c.m_okButton->setKeyEquivalent("\r");

  c.m_detailsButton = add<Button>(content, ViewMaxXMargin | keepTop, makeRect(18, 18, 20, 20));
  c.m_detailsButton->setButtonType(ButtonType::PushOnPushOff);
  c.m_detailsButton->setTag(Controller::kTagDetails);
  c.m_detailsButton->setKeyEquivalent("d");
  c.m_detailsText = add<TextField>(content, ViewMaxXMargin | keepTop, makeRect(42, 18, 160, 20), "Details");

  // This spans y -188 to -12, wholly below the 228-point content. If the window grows by 200
  // points and the top is kept, the view sits at 12 to 188.
  auto* scroll = add<ScrollView>(content, ViewWidthSizable | keepTop, makeRect(20, -188, 401, 176));
  c.m_detailsTextView = scroll->setDocumentView(std::make_unique<TextView>());

  // The lambda holds the controller by reference; it stays valid because controller_ is a member
  // of this object, which can be neither copied nor moved.
  for (Button* b : {c.m_okButton, c.m_cancelButton, c.m_detailsButton}) {
    b->setAction([&c](Button* sender) { c.buttonAction(sender); });
  }
  c.awakeFromNib();
}
