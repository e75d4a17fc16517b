/*
 * Runs message boxes, input questions, URL opening and menu rebuilds for the editor, either at
 * once on the caller's thread or on one worker thread started on demand. Requests become Job
 * objects queued under mLock; the worker takes them in turn, does the work, and on finding the
 * queue empty sets mIdle and exits, so the next enqueue starts a fresh thread. Results that matter
 * are posted as follow-ups to the main run loop. They reach the plug-in only while the shared Life
 * record still names an owner, which the destructor clears before emptying the queue and joining
 * the worker.
 */
#include "VLThreadedUI.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "IGraphics.h"
#include "IPlugBase.h"
#include "VLConfig.h"
#include "cocoa/Foundation.h"
#include "IPopupControl.h"

// One request and its results. The activity lasts exactly as long as the Job object: postFollowUp
// drops it at once when no follow-up is needed, and otherwise hands it to the posted block.
struct VLThreadedUI::Job
{
  // The job is under way from its request until its follow-up has run on
  // the editor's thread (or it is dropped).
  struct Activity
  {
    uint64_t id = NSProcessInfo::beginActivity("editor job");
    Activity() = default;
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;
    ~Activity() { NSProcessInfo::endActivity(id); }
  } activity;
  EAction kind = kShowMessage;
  std::string title, text, url, subject;
  int yesCommand = 0, noCommand = 0;
  IPopupControl* popup = nullptr;
  VLConfig* config = nullptr;
  std::string extension;
  // results
  bool confirmed = false;
  VLMenuEntries list;
};

// Shared with the follow-ups posted to the editor's thread: they run only
// while the owner still exists.
struct VLThreadedUI::Life
{
  // Recursive because followUp runs under it; a plain mutex would deadlock if the plug-in's
  // command handler, called from there, reached setMenuReceiver or the destructor on the same
  // thread.
  std::recursive_mutex lock;
  VLThreadedUI* owner = nullptr;
};

VLThreadedUI::VLThreadedUI(IPlugBase* plug) : mPlug(plug), mLife(std::make_shared<Life>())
{
  mLife->owner = this;
}

VLThreadedUI::~VLThreadedUI()
{
  {
    std::lock_guard<std::recursive_mutex> g(mLife->lock);
    // Cleared first, so a follow-up already posted finds no owner and does nothing.
    mLife->owner = nullptr;
  }
  std::thread worker;
  {
    std::lock_guard<std::mutex> g(mLock);
    mShutdown = true;
    mQueue.clear();
    // The queue is emptied, so only the job already under way still runs; the join waits for it,
    // including any modal dialog it shows.
    worker = std::move(mThread);
  }
  // Joined without the lock: the worker takes it once more to finish.
  if (worker.joinable()) worker.join();
}

bool VLThreadedUI::isIdle()
{
  std::lock_guard<std::mutex> g(mLock);
  return mIdle;
}

void VLThreadedUI::setMenuReceiver(MenuReceiver receiver)
{
  std::lock_guard<std::recursive_mutex> g(mLife->lock);
  mMenuReceiver = std::move(receiver);
}

// Unthreaded, the job runs and its follow-up fires on the caller's thread before returning.
// Threaded, it is queued, and true is returned whatever enqueue reports.
bool VLThreadedUI::process(EAction kind, const char* title, const char* text, const char* url, bool threaded,
                           int yesCommand, int noCommand, const char* subject)
{
  IGraphics* gui = mPlug ? mPlug->GetGUI() : nullptr;
  if (gui) gui->ActivateWindow();
  auto job = std::make_unique<Job>();
  job->kind = kind;
  job->title = title ? title : "";
  job->text = text ? text : "";
  job->url = url ? url : "";
  job->subject = subject ? subject : "";
  job->yesCommand = yesCommand;
  job->noCommand = noCommand;
  if (!threaded)
  {
    doAction(*job);
    return true;
  }
  enqueue(std::move(job));
  return true;
}

bool VLThreadedUI::processRefreshFilePopup(EAction kind, IPopupControl* popup, VLConfig* config)
{
  IGraphics* gui = mPlug ? mPlug->GetGUI() : nullptr;
  if (gui) gui->ActivateWindow();
  auto job = std::make_unique<Job>();
  job->kind = kind;
  job->popup = popup;
  job->config = config;
  enqueue(std::move(job));
  return true;
}

bool VLThreadedUI::processRefreshPresetPopup(EAction kind, IPopupControl* popup, VLConfig* config,
                                             const char* extension)
{
  IGraphics* gui = mPlug ? mPlug->GetGUI() : nullptr;
  if (gui) gui->ActivateWindow();
  auto job = std::make_unique<Job>();
  job->kind = kind;
  job->popup = popup;
  job->config = config;
  job->extension = extension ? extension : "";
  enqueue(std::move(job));
  return true;
}

// False only after shutdown; otherwise the job is queued and a worker is started if none is
// running.
bool VLThreadedUI::enqueue(std::unique_ptr<Job> job)
{
  {
    std::lock_guard<std::mutex> g(mLock);
    if (mShutdown) return false;
    bool merged = false;
    if (job->kind == kRefreshFilePopup || job->kind == kRefreshPresetPopup)
    {
      // A rebuild of the same menu already waiting takes the newer request's
      // details instead of running twice.
      for (auto& waiting : mQueue)
      {
        if (waiting->kind == job->kind && waiting->popup == job->popup)
        {
          // The replacement keeps the waiting job's place in the queue; the old job and its
          // activity are destroyed here.
          waiting = std::move(job);
          merged = true;
          break;
        }
      }
    }
    if (!merged) mQueue.push_back(std::move(job));
  }
  makesurethreadisrunning();
  return true;
}

void VLThreadedUI::makesurethreadisrunning()
{
  std::thread previous;
  {
    std::lock_guard<std::mutex> g(mLock);
    if (!mIdle || mShutdown || mQueue.empty()) return;
    // The finished worker's handle is moved out first, since assigning a new thread over a
    // joinable std::thread terminates the program.
    previous = std::move(mThread);
    mIdle = false;
    try
    {
      mThread = std::thread(_threadfunc, this);
    }
    catch (const std::system_error&)
    {
      // No thread: the jobs are lost, as nothing could show them.
      mIdle = true;
      mQueue.clear();
    }
  }
  // The previous worker set the idle flag as its last step under the lock,
  // so this join is immediate.
  if (previous.joinable()) previous.join();
}

// Takes one job at a time. work runs without mLock, so requests can keep arriving meanwhile.
void VLThreadedUI::_threadfunc(VLThreadedUI* self)
{
  for (;;)
  {
    std::unique_ptr<Job> job;
    {
      std::lock_guard<std::mutex> g(self->mLock);
      if (self->mShutdown || self->mQueue.empty())
      {
        // Checked and set under the same lock as the queue, so a job queued concurrently is either
        // taken here or finds mIdle set and starts a new worker.
        self->mIdle = true;
        return;
      }
      job = std::move(self->mQueue.front());
      self->mQueue.pop_front();
    }
    IGraphics* gui = self->mPlug ? self->mPlug->GetGUI() : nullptr;
    // Each job gets its own release pool, drained before its follow-up is posted.
    void* pool = gui ? gui->CreateReleasePool() : nullptr;
    self->work(*job);
    if (gui) gui->DoReleasePool(pool);
    self->postFollowUp(std::move(job));
  }
}

void VLThreadedUI::work(Job& job)
{
  IGraphics* gui = mPlug ? mPlug->GetGUI() : nullptr;
  switch (job.kind)
  {
    case kShowMessage:
      if (gui) gui->ShowMessage(job.title.c_str(), job.text.c_str());
      break;
    case kInputMessage:
      // Without a GUI the answer counts as no, so noCommand is the one that runs.
      job.confirmed = gui && gui->InputMessage(job.title.c_str(), job.text.c_str());
      break;
    case kOpenURL:
      if (gui && !job.url.empty()) gui->OpenURL(job.url.c_str());
      break;
    case kRefreshFilePopup:
      refreshFilePopup(&job.list, job.config);
      break;
    case kRefreshPresetPopup:
      refreshPresetPopup(&job.list, job.config, job.extension.c_str());
      break;
  }
}

void VLThreadedUI::followUp(Job& job)
{
  switch (job.kind)
  {
    case kInputMessage:
    {
      int command = job.confirmed ? job.yesCommand : job.noCommand;
      if (command && mPlug)
      {
        // mAnswerSubject carries the question's subject only for the duration of the command call.
        mAnswerSubject = job.subject;
        mPlug->OnGUIParamChange(command);
        mAnswerSubject.clear();
      }
      break;
    }
    case kRefreshFilePopup:
    case kRefreshPresetPopup:
      // A menu receiver, when set, takes the entries instead of the popup.
      if (mMenuReceiver)
        mMenuReceiver(job.popup, std::move(job.list));
      else if (job.popup)
        job.popup->ReplaceItems(std::move(job.list));
      break;
    default:
      break;
  }
}

void VLThreadedUI::postFollowUp(std::unique_ptr<Job> job)
{
  // Messages, URLs and input questions without a command end here; their Job, and with it the
  // activity, is released now.
  bool needed = (job->kind == kInputMessage && (job->yesCommand || job->noCommand)) ||
                job->kind == kRefreshFilePopup || job->kind == kRefreshPresetPopup;
  if (!needed) return;
  std::weak_ptr<Life> life = mLife;
  // Shared so that the block can be copied; the job lives until the block has run.
  std::shared_ptr<Job> shared(std::move(job));
  // The weak reference lets the block run after this object is gone and find nothing. Holding
  // Life's lock keeps the destructor waiting until followUp returns.
  NSRunLoop::mainRunLoop()->performBlock([life, shared] {
    std::shared_ptr<Life> l = life.lock();
    if (!l) return;
    std::lock_guard<std::recursive_mutex> g(l->lock);
    if (l->owner) l->owner->followUp(*shared);
  });
}

void VLThreadedUI::doAction(Job& job)
{
  work(job);
  followUp(job);
}

// ---- menus ----

void VLThreadedUI::refreshFilePopup(VLMenuEntries* list, VLConfig*)
{
  list->clear();
  list->AddItem("Open...", kCmdOpen);
  list->AddItem("Save...", kCmdSave);
  list->AddItem("<SEP>");
  list->AddItem("New Preset", kCmdNew);
  list->AddItem("Save Preset As...", kCmdSaveAs);
  list->AddItem("Overwrite Preset", kCmdOverwrite);
  list->AddItem("Delete Preset", kCmdDelete);
  list->AddItem("<SEP>");
  list->AddItem("Select User Preset Folder...", kCmdSelectUserFolder);
  list->AddItem("<SEP>");
  list->AddItem("About...", kCmdAbout);
}

// The user preset folder is not listed: it may be any folder, however
// large, and the arrows and the step after a delete walk this menu.
void VLThreadedUI::refreshPresetPopup(VLMenuEntries* list, VLConfig* config, const char* extension)
{
  const char* ext = extension ? extension : "";
  int n = (int)std::strlen(ext);
  list->clear();
  list->AddItem("Refresh", kCmdRefresh);
  list->AddItem("<SEP>");
  list->AddItem("Default settings", kCmdDefaultSettings);
  list->AddItem("<SEP>");
  list->AddItem("<SUB>Factory Presets");
  // Entries below the factory folder carry kCmdLoadItem and their path; without a configuration
  // the submenu stays empty.
  if (config) getFolderStructure(config->factoryPresetFolder.c_str(), list, ext, n, kCmdLoadItem);
  list->AddItem("</SUB>");
}

namespace {

// Identifies a folder by device and inode, whichever symbolic link led to it.
struct FolderId
{
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

bool NameBefore(const std::string& a, const std::string& b)
{
  // Letter case is ignored first, then byte order breaks ties: "a" sorts before "B", and "A"
  // before "a", so the order stays strict.
  int c = strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;
}

void RemoveLastItem(VLMenuEntries* list)
{
  list->itemLabels.pop_back();
  list->itemData.pop_back();
  list->itemFiles.pop_back();
}

// 0 when the folder was listed to its end.
int ScanFolder(const std::string& folder, VLMenuEntries* list, const char* extension, int n, int command,
               std::set<FolderId>* visited)
{
  // Returns -1 when the folder cannot be opened and 1 when the entry limit cut the listing short.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
  {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  // In name order, as the Mac's file system lists them.
  std::sort(names.begin(), names.end(), NameBefore);

  constexpr std::size_t limit = VLThreadedUI::kMaxMenuEntries;
  for (const std::string& name : names)
  {
    std::string path = folder + name;
    struct stat st;
    // stat, not lstat, so links are followed; entries that vanish or cannot be examined are
    // skipped.
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
    {
      // Symbolic links may lead back up the tree: each folder once.
      if (!visited->insert(FolderId{st.st_dev, st.st_ino}).second) continue;
      if (list->size() > limit) return 1;
      std::size_t before = list->size();
      list->AddItem("<SUB>" + name);
      ScanFolder(path + "/", list, extension, n, command, visited);
      // A submenu that gained nothing is removed again. Otherwise it is closed, even when the
      // nested scan stopped at the limit, and this level then returns 1 too.
      if (list->size() == before + 1)
        RemoveLastItem(list);
      else
        list->AddItem("</SUB>");
      if (list->size() > limit) return 1;
    }
    else if (S_ISREG(st.st_mode))
    {
      // The extension is matched without regard to letter case; with n of 0 every regular file
      // matches.
      if (name.size() < (std::size_t)n || strcasecmp(name.c_str() + name.size() - n, extension) != 0) continue;
      if (list->size() > limit) return 1;
      // The file's own name: the file system tells letter case apart.
      list->AddItem(name.substr(0, name.size() - n), command, path);
    }
  }
  return 0;
}

}  // namespace

int VLThreadedUI::getFolderStructure(const char* folder, VLMenuEntries* list, const char* extension, int n,
                                     int command)
{
  // Nothing to list counts as listed to its end.
  if (!folder || !folder[0] || !list) return 0;
  const char* ext = extension ? extension : "";
  // Example: extension ".fxp" with n of 3 compares "fxp"; a negative or too large n uses the whole
  // extension.
  if (n < 0 || (std::size_t)n > std::strlen(ext)) n = (int)std::strlen(ext);
  // Compare the last n characters of the extension.
  ext += std::strlen(ext) - (std::size_t)n;
  std::string base = folder;
  if (base.back() != '/') base += "/";
  std::set<FolderId> visited;
  struct stat st;
  // The starting folder counts as visited, so a link back to it is not entered.
  if (stat(base.c_str(), &st) == 0) visited.insert(FolderId{st.st_dev, st.st_ino});
  return ScanFolder(base, list, ext, n, command, &visited);
}
