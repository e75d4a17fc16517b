#pragma once
// Runs one editor job at a time on a worker thread of its own, so that a
// message box, a yes/no question or a scan of the preset folders never
// holds up the editor's thread, and builds the file and preset menus.
//
// Requests come from the editor's (host's main) thread and return at once.
// A request made while the worker runs is queued (a rebuild of a menu that
// is already waiting is not queued twice); a running job is never changed.
// What a job leaves for the editor (a question's answer command, a finished
// menu list) is posted to the main run loop and runs there, in the order
// the jobs finished, only while this object still exists.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "VLCommandCodes.h"
#include "VLMenuEntries.h"

class IPlugBase;
class IPopupControl;
class VLConfig;

class VLThreadedUI {
public:
  enum EAction {
    kShowMessage = 1,
    kInputMessage = 2,
    kOpenURL = 3,
    kRefreshFilePopup = 4,
    kRefreshPresetPopup = 5,
  };

  // The menu stops growing once it holds more entries than this.
  static constexpr std::size_t kMaxMenuEntries = 1000;

  explicit VLThreadedUI(IPlugBase* plug);
  VLThreadedUI(const VLThreadedUI&) = delete;
  VLThreadedUI& operator=(const VLThreadedUI&) = delete;
  // Drops waiting jobs and follow-ups not yet run, then waits for the
  // running job (an open message box keeps it waiting until closed).
  ~VLThreadedUI();

  // A message (kShowMessage), question (kInputMessage) or URL (kOpenURL).
  // threaded: on the worker; else at once on this thread, the answer
  // command included. subject: the file the question is about; it is handed
  // back with the answer (answerSubject) so that the command acts on the
  // file that was asked about. Texts are copied.
  bool process(EAction kind, const char* title, const char* text, const char* url, bool threaded, int yesCommand = 0,
               int noCommand = 0, const char* subject = nullptr);
  // Menu rebuilds, always on the worker.
  bool processRefreshFilePopup(EAction kind, IPopupControl* popup, VLConfig* config);
  bool processRefreshPresetPopup(EAction kind, IPopupControl* popup, VLConfig* config, const char* extension);

  // While an answer command runs on the editor's thread: the file its
  // question was about ("" when none).
  const std::string& answerSubject() const { return mAnswerSubject; }
  // True when no worker is running.
  bool isIdle();

  // The menu builders; they only fill the list they are given.
  static void refreshFilePopup(VLMenuEntries* list, VLConfig* config);
  // Refresh, Default settings and the factory presets.
  static void refreshPresetPopup(VLMenuEntries* list, VLConfig* config, const char* extension);
  // Adds the presets (files ending in the extension, letter case ignored) of
  // the folder and its sub-folders (as submenus), in name order; 0 when the
  // folder was listed to its end.
  static int getFolderStructure(const char* folder, VLMenuEntries* list, const char* extension, int n, int command);

  // Where finished menu lists go on the editor's thread; by default they
  // replace the popup's entries (IPopupControl::ReplaceItems).
  using MenuReceiver = std::function<void(IPopupControl*, VLMenuEntries&&)>;
  void setMenuReceiver(MenuReceiver receiver);

private:
  struct Job;
  struct Life;

  bool enqueue(std::unique_ptr<Job> job);
  void makesurethreadisrunning();
  static void _threadfunc(VLThreadedUI* self);
  void doAction(Job& job);
  void work(Job& job);
  void followUp(Job& job);
  void postFollowUp(std::unique_ptr<Job> job);

  IPlugBase* mPlug;
  std::mutex mLock;  // guards mQueue, mIdle, mThread, mShutdown
  std::deque<std::unique_ptr<Job>> mQueue;
  bool mIdle = true;
  bool mShutdown = false;
  std::thread mThread;
  std::shared_ptr<Life> mLife;
  std::string mAnswerSubject;
  MenuReceiver mMenuReceiver;
};
