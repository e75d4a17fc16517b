#include "VLFileDialog.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ByteChunk.h"
#include "IPlugBase.h"
#include "VLPresetFile.h"

namespace {

std::string Lower(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

bool WriteAll(int fd, const uint8_t* data, std::size_t size)
{
  std::size_t done = 0;
  while (done < size)
  {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0)
    {
      if (errno == EINTR) continue;
      return false;
    }
    done += (std::size_t)n;
  }
  return true;
}

// Whether the user may write the file or folder. Root passes every access
// check, so for root a file or folder without any write bit counts as
// read-only: a preset marked read-only stays protected.
bool MayWrite(const char* path, const struct stat& st)
{
  if (geteuid() == 0) return (st.st_mode & 0222) != 0;
  return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

std::string Canonical(const std::string& path)
{
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Whether the file's folder is the folder or lies below it, after symbolic
// links and "..".
bool LiesIn(const char* path, const std::string& folder)
{
  if (folder.empty()) return false;
  std::string dir;
  VLFileDialog::vlsplitpath(path, nullptr, &dir, nullptr, nullptr);
  if (dir.empty()) dir = path[0] == '/' ? "/" : ".";
  std::string in = Canonical(dir), base = Canonical(folder);
  if (in.empty() || base.empty()) return false;
  if (in.back() != '/') in += "/";
  if (base.back() != '/') base += "/";
  return in.compare(0, base.size(), base) == 0;
}

// The file a path names after symbolic links, which need not exist yet: a
// preset kept elsewhere and linked into the user folder is written where it
// lies, and the link stays.
bool FollowLinks(const std::string& path, std::string* target, std::string* error)
{
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops)
  {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    {
      *target = p;
      return true;
    }
    char buf[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), buf, sizeof buf);
    if (n < 0 || (std::size_t)n >= sizeof buf)
    {
      *error = std::string("cannot follow the link: ") + std::strerror(n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string link(buf, (std::size_t)n);
    const std::size_t slash = p.find_last_of('/');
    p = link[0] == '/' || slash == std::string::npos ? link : p.substr(0, slash + 1) + link;
  }
  *error = std::string("cannot follow the link: ") + std::strerror(ELOOP);
  return false;
}

bool ReadAllAt(int fd, std::string* out)
{
  out->clear();
  char buf[16384];
  for (off_t at = 0;;)
  {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, (std::size_t)n);
    at += n;
  }
}

bool WriteAllAt(int fd, const uint8_t* data, std::size_t size)
{
  for (std::size_t done = 0; done < size;)
  {
    ssize_t n = pwrite(fd, data + done, size - done, (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += (std::size_t)n;
  }
  return true;
}

// Rewrites an existing file in place, so that every hard link to it sees
// the new bytes. The room for them is taken before any old byte is touched,
// and the old bytes are put back when the write fails all the same.
bool RewriteInPlace(const char* path, const uint8_t* data, std::size_t size, std::string* error)
{
  int fd = open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0)
  {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  auto fail = [&](const char* what) {
    *error = std::string(what) + std::strerror(errno);
    close(fd);
    return false;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return fail("cannot examine: ");
  if (!S_ISREG(st.st_mode))
  {
    close(fd);
    *error = "not a regular file";
    return false;
  }
  std::string old;
  if (!ReadAllAt(fd, &old)) return fail("cannot read: ");
  if (size > old.size())
  {
    int rc = posix_fallocate(fd, 0, (off_t)size);
    if (rc != 0)
    {
      errno = rc;
      *error = std::string("cannot write: ") + std::strerror(rc);
      if (ftruncate(fd, (off_t)old.size()) != 0) { /* the old bytes are all there */ }
      close(fd);
      return false;
    }
  }
  if (!WriteAllAt(fd, data, size) || ftruncate(fd, (off_t)size) != 0 || fsync(fd) != 0)
  {
    *error = std::string("cannot write: ") + std::strerror(errno);
    if (!WriteAllAt(fd, (const uint8_t*)old.data(), old.size()) || ftruncate(fd, (off_t)old.size()) != 0)
      *error += "; the old file could not be restored";
    close(fd);
    return false;
  }
  if (close(fd) != 0)
  {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

// ---- FileInfo ----

bool VLFileDialog::FileInfo::set(const char* p)
{
  if (!p || !fits(p)) return false;
  path = p;
  vlsplitpath(p, &drive, &dir, &name, &ext);
  return true;
}

void VLFileDialog::FileInfo::empty()
{
  path.clear();
  drive.clear();
  dir.clear();
  name.clear();
  ext.clear();
}

void VLFileDialog::vlsplitpath(const char* path, std::string* drive, std::string* dir, std::string* name,
                               std::string* ext)
{
  for (std::string* s : {drive, dir, name, ext})
    if (s) s->clear();
  if (!path || !path[0]) return;
  std::string p = path;
  std::string rest = p;
  std::size_t slash = p.find_last_of('/');
  if (slash != std::string::npos && slash >= 1)
  {
    if (dir) *dir = p.substr(0, slash + 1);
    rest = p.substr(slash + 1);
  }
  else if (slash == 0)
  {
    rest = p.substr(1);
  }
  std::size_t dot = rest.find_last_of('.');
  if (dot != std::string::npos && dot >= 1)
  {
    if (name) *name = rest.substr(0, dot);
    if (ext) *ext = rest.substr(dot);
  }
  else if (name)
  {
    *name = rest;
  }
}

// ---- dialogs ----

VLFileDialog::VLFileDialog(IPlugBase* plug) : mPlug(plug) {}

VLFileDialog::~VLFileDialog() = default;

bool VLFileDialog::prompt(EAction kind, IGraphics::EFileAction fileAction, const char* folderPrompt,
                          const char* startFolder, const char* extensionList, int answerCommand,
                          const char* requiredExtension, bool)
{
  mKind = kind;
  mFileAction = fileAction;
  mFolderPrompt = folderPrompt ? folderPrompt : "";
  mStartFolder = startFolder ? startFolder : "";
  mExtensionList = extensionList ? extensionList : "";
  mRequiredExtension = requiredExtension ? requiredExtension : "";
  mAnswerCommand = answerCommand;
  if (IGraphics* gui = mPlug ? mPlug->GetGUI() : nullptr) gui->ActivateWindow();
  doAction();
  return true;
}

void VLFileDialog::doAction()
{
  IGraphics* gui = mPlug ? mPlug->GetGUI() : nullptr;
  if (!gui) return;
  if (mKind == kPromptForFile)
  {
    chosenFile.clear();
    gui->PromptForFile(&chosenFile, mFileAction, mStartFolder.empty() ? nullptr : mStartFolder.c_str(),
                       mExtensionList.empty() ? nullptr : mExtensionList.c_str());
    if (chosenFile.empty()) return;
    std::string ext;
    vlsplitpath(chosenFile.c_str(), nullptr, nullptr, nullptr, &ext);
    if (Lower(ext) != mRequiredExtension) chosenFile += mRequiredExtension;
  }
  else
  {
    chosenFolder.clear();
    gui->PromptForFolder(mFolderPrompt.c_str(), &chosenFolder, nullptr);
    if (chosenFolder.empty()) return;
    if (chosenFolder.back() != '/') chosenFolder += "/";
  }
  mPlug->OnGUIParamChange(mAnswerCommand);
}

// ---- header ----

int VLFileDialog::addFXPHeader(ByteChunk* chunk, int32_t id, const char* name, bool factory)
{
  chunk->Clear();
  int32_t fields[5] = {kFormatVersion, id, mPlug->GetEffectVersion(true), mPlug->NParams(), factory ? 1 : 0};
  for (int32_t v : fields) chunk->Put(&v);
  chunk->PutStr(name ? name : "");
  return chunk->Size();
}

int VLFileDialog::checkFXPHeader(ByteChunk* chunk, int32_t id, std::string* name, bool factoryTest)
{
  return vlpreset::CheckHeader(*chunk, id, mPlug->GetEffectVersion(true), factoryTest, lastHeader, name);
}

// ---- files ----

int VLFileDialog::readPresetFile(const char* path, ByteChunk* chunk)
{
  return vlpreset::ReadFile(path, chunk, &lastError);
}

bool VLFileDialog::openFXP(int32_t id, const char* path, bool)
{
  lastError.clear();
  ByteChunk chunk;
  int r = readPresetFile(path, &chunk);
  if (r == 0) return true;
  if (r < 0) return false;
  int offset = checkFXPHeader(&chunk, id, nullptr, false);
  if (offset < 0)
  {
    lastError = "not a preset of this plug-in";
    return false;
  }
  // The state is a length-prefixed block; one that runs past the end of the
  // file is damaged and is not handed to the plug-in at all.
  if (!vlpreset::StateFits(chunk, offset, nullptr))
  {
    lastError = "truncated state";
    return false;
  }
  if (mPlug->UnserializeState(&chunk, offset + kPresetFileStateOffset) <= 0)
  {
    lastError = "state refused";
    return false;
  }
  return true;
}

bool VLFileDialog::isFactoryPreset(int32_t id, const char* path)
{
  // By where it lives first: a factory preset that cannot be read (or whose
  // header is damaged) is still one.
  struct stat st;
  if (path && factoryFolder && lstat(path, &st) == 0 && LiesIn(path, *factoryFolder)) return true;
  ByteChunk chunk;
  if (readPresetFile(path, &chunk) <= 0) return false;
  return checkFXPHeader(&chunk, id, nullptr, true) == -2;
}

bool VLFileDialog::saveFXP(int32_t id, bool factory, const char* path, bool)
{
  lastError.clear();
  if (!path || !path[0])
  {
    lastError = "no file";
    return false;
  }
  std::string target;
  if (!FollowLinks(path, &target, &lastError)) return false;
  if (!factory && (isFactoryPreset(id, path) || (target != path && isFactoryPreset(id, target.c_str()))))
  {
    lastError = "a factory preset";
    return false;
  }
  struct stat targetStat;
  const bool exists = stat(target.c_str(), &targetStat) == 0;
  if (exists && !S_ISREG(targetStat.st_mode))
  {
    lastError = "not a regular file";
    return false;
  }
  if (exists && !MayWrite(target.c_str(), targetStat))
  {
    lastError = "read-only";
    return false;
  }
  // The name the user chose, also when it is a link.
  std::string name;
  vlsplitpath(path, nullptr, nullptr, &name, nullptr);
  ByteChunk chunk;
  addFXPHeader(&chunk, id, name.c_str(), factory);
  if (!mPlug->SerializeState(&chunk))
  {
    lastError = "no state";
    return false;
  }

  // A file with other names keeps them: it is rewritten, not replaced.
  if (exists && targetStat.st_nlink > 1)
    return RewriteInPlace(target.c_str(), chunk.GetBytes(), (std::size_t)chunk.Size(), &lastError);

  // A fresh file beside the target, renamed over it once complete: the old
  // file survives every failure.
  std::string folder, tmp;
  vlsplitpath(target.c_str(), nullptr, &folder, nullptr, nullptr);
  if (folder.empty() && target[0] == '/') folder = "/";
  const std::string folderPath = folder.empty() ? "." : folder;
  struct stat folderStat;
  const bool folderWritable = stat(folderPath.c_str(), &folderStat) == 0 && MayWrite(folderPath.c_str(), folderStat);
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; folderWritable && attempt < 100 && fd < 0; ++attempt)
  {
    // Short and fixed, so that any name that fits the folder leaves room.
    tmp = folder + ".kzsave-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0)
  {
    const int why = folderWritable ? errno : EACCES;
    // No file can be made beside an existing target: rewrite it in place.
    if (exists && (why == EACCES || why == EPERM))
      return RewriteInPlace(target.c_str(), chunk.GetBytes(), (std::size_t)chunk.Size(), &lastError);
    lastError = std::string("cannot create: ") + std::strerror(why);
    return false;
  }
  // The replacement keeps the old file's permissions.
  if (exists) fchmod(fd, targetStat.st_mode & 07777);
  bool ok = WriteAll(fd, chunk.GetBytes(), (std::size_t)chunk.Size()) && fsync(fd) == 0;
  if (!ok) lastError = std::string("cannot write: ") + std::strerror(errno);
  if (close(fd) != 0 && ok)
  {
    ok = false;
    lastError = std::string("cannot write: ") + std::strerror(errno);
  }
  if (ok && rename(tmp.c_str(), target.c_str()) != 0)
  {
    ok = false;
    lastError = std::string("cannot replace: ") + std::strerror(errno);
  }
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool VLFileDialog::deleteFXP(int32_t id, const char* path)
{
  lastError.clear();
  ByteChunk chunk;
  int r = readPresetFile(path, &chunk);
  if (r == 0) return true;
  if (r < 0) return false;
  if (checkFXPHeader(&chunk, id, nullptr, true) < 0)
  {
    lastError = "not a user preset of this plug-in";
    return false;
  }
  if (std::remove(path) != 0)
  {
    lastError = std::string("cannot delete: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool VLFileDialog::openAutoload(int32_t id, const char* userFolder, const char* extension)
{
  // Without a user folder there is no autoload file; never look in the
  // host's working folder.
  if (!userFolder || userFolder[0] != '/') return true;
  std::string path = userFolder;
  if (path.back() != '/') path += "/";
  path += "autoload";
  path += extension ? extension : "";
  return openFXP(id, path.c_str(), true);
}
