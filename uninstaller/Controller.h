#pragma once
// The uninstaller's logic: runs the uninstall script that lies beside the
// application with administrator rights and shows the result and, on
// request, the script's output.

#include <cstddef>
#include <optional>
#include <string>

#include "ScriptTrust.h"
#include "appkit/AppKit.h"
#include "appkit/Foundation.h"
#include "security/Authorization.h"

// What the process offers the controller: the application, its bundle (none
// when the program does not lie in one), the file manager, the authority
// that grants administrator rights and who must own the script.
struct ControllerServices {
  appkit::Application* application = nullptr;
  std::optional<appkit::Bundle> mainBundle;
  appkit::FileManager fileManager;
  security::Authority* authority = nullptr;
  ScriptTrustPolicy scriptPolicy;
};

class Controller {
 public:
  enum Tag : long { kTagCancel = 1, kTagOK = 2, kTagClose = 3, kTagDetails = 5 };

  // Statuses of performUninstall besides those of the authority.
  static constexpr long kStatusNoMainBundle = -18;
  static constexpr long kStatusScriptRefused = security::errAuthorizationToolExecuteFailure;
  static constexpr long kStatusScriptFailed = security::errAuthorizationToolEnvironmentError;

  // Masks of the details' scroll view: pinned to the top while hidden, so the
  // window's growth uncovers it; filling the added height while shown.
  static constexpr unsigned kDetailsHiddenMask = appkit::ViewWidthSizable | appkit::ViewMinYMargin;
  static constexpr unsigned kDetailsShownMask = appkit::ViewWidthSizable | appkit::ViewHeightSizable;
  static constexpr double kDetailsHeight = 200;
  static constexpr double kMaxWidth = 1000;

  explicit Controller(ControllerServices services) : services_(std::move(services)) {}

  // Outlets, connected by the interface; the controller owns none of them.
  appkit::Button* m_okButton = nullptr;
  appkit::Button* m_cancelButton = nullptr;
  appkit::TabView* m_tabView = nullptr;
  appkit::TextField* m_statusMessage = nullptr;
  appkit::Window* m_mainWindow = nullptr;
  appkit::TextView* m_detailsTextView = nullptr;
  appkit::Button* m_detailsButton = nullptr;
  appkit::TextField* m_detailsText = nullptr;
  appkit::TextField* m_infoTextTitle = nullptr;
  appkit::TextField* m_infoTextDetails = nullptr;

  void awakeFromNib();
  // The one action of every button; what it does depends on the sender's tag.
  void buttonAction(appkit::Button* sender);
  // Runs the script; *output receives what it wrote (and why it failed, if it
  // did). Answers 0 on success, else the authority's status or one above.
  long performUninstall(std::string* output);

  // The program's exit status: 0 once the uninstall completed, 1 when the
  // script ran and failed, 2 whenever the script did not run (canceled,
  // refused, no rights).
  int exitStatus() const;

  // The details keep the script's last output up to this size.
  static constexpr size_t kDetailsLimit = 1 << 20;

 private:
  void runUninstall();
  void showDetails(bool show);
  long runScript(security::AuthorizationRef authorization, std::string& data, std::string& note);

  ControllerServices services_;
  bool scriptRan_ = false;  // the script started and its end was seen
  long status_ = 0;
  std::string reason_;      // our own account of the last failure
};
