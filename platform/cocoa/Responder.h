// Who answers the modal requests of the window layer: alerts, yes/no
// questions, open/save/folder panels and workspace opens. Tests and the
// host's snapshot mode script the answers; a person at an X11 window
// answers on the terminal. Requests may come from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cocoa/Foundation.h"

struct KZ_COCOA_API ModalRequest {
  enum Kind { kAlert, kOpenPanel, kSavePanel, kFolderPanel, kOpenURL };
  Kind kind = kAlert;
  std::string title;        // panel title
  std::string message;      // alert message text
  std::string informative;  // alert informative text
  std::vector<std::string> buttons;    // alert buttons, in order
  std::string directory;               // panel start folder (UTF-8)
  std::vector<std::string> fileTypes;  // allowed extensions; empty: any
  std::string url;                     // what to open
  bool onMainThread = false;
  std::thread::id thread;
};

struct KZ_COCOA_API ModalAnswer {
  int button = 0;    // alerts: index of the button that ended it
  bool ok = false;   // panels: chosen; URL opens: opened
  std::string path;  // panels: the chosen path (UTF-8)
};

class KZ_COCOA_API ModalResponder {
 public:
  virtual ~ModalResponder();
  virtual ModalAnswer answer(const ModalRequest& request) = 0;
};

// Answers from queues that a script fills; records every request.
// Without a queued answer: an alert ends with its last button (the safe
// "Cancel" of a question, the "OK" of a message), a panel is cancelled and a
// URL counts as opened (nothing is launched).
class KZ_COCOA_API ScriptedResponder : public ModalResponder {
 public:
  ModalAnswer answer(const ModalRequest& request) override;

  void pushAlertButton(int index);
  void pushPanelPath(const std::string& path);
  void pushPanelCancel();
  void pushURLResult(bool opened);
  // Requests wait for a queued answer instead of taking the default at
  // once: lets a test hold a worker inside its alert. The timeout only
  // guards against a script that never answers: a request that runs into
  // it takes the default and is counted.
  void setWaitForAnswers(bool wait, double timeoutSeconds = 120.0);
  size_t waitsTimedOut() const;
  // Consulted before the queues; nullopt falls through to them.
  void setHandler(std::function<std::optional<ModalAnswer>(const ModalRequest&)> handler);

  std::vector<ModalRequest> requests() const;
  size_t requestCount() const;
  // Waits (real time) until at least n requests arrived.
  bool waitForRequests(size_t n, double timeoutSeconds) const;
  void reset();

 private:
  mutable std::mutex mMutex;
  mutable std::condition_variable mCond;
  std::deque<int> mAlerts;
  std::deque<std::optional<std::string>> mPanels;
  std::deque<bool> mURLs;
  std::vector<ModalRequest> mRequests;
  bool mWait = false;
  double mWaitTimeout = 120.0;
  size_t mTimedOut = 0;
  std::function<std::optional<ModalAnswer>(const ModalRequest&)> mHandler;
};

// For a person: prints the request on standard error and reads the answer
// from the terminal; without a terminal it answers as the scripted defaults.
// A relative path given to a panel is taken in the folder the panel shows.
// While a request of the main thread waits for its answer, the main loop
// goes on in NSModalPanelRunLoopMode (timers, window exposes, drawing).
// URLs are handed to xdg-open (no shell involved).
class KZ_COCOA_API TerminalResponder : public ModalResponder {
 public:
  TerminalResponder() = default;
  // Reads the answers from this descriptor instead of the terminal (the
  // caller keeps it open).
  explicit TerminalResponder(int inputFd) : mInputFd(inputFd) {}
  ModalAnswer answer(const ModalRequest& request) override;

 private:
  bool readLine(std::string& line);
  std::mutex mMutex;
  int mInputFd = -1;
};
