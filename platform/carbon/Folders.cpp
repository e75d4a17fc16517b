/*
 * Resolves the Application Support folder of a domain from environment variables or fixed
 * fallbacks, optionally creating it, and copies that path into a caller's buffer. FSFindFolder
 * picks the domain folder, strips trailing slashes so an FSRef never ends in one, checks or makes
 * the folder, and only then fills the FSRef that FSRefMakePath copies out.
 */
#include "carbon/Folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// An absolute value of the variable, or "".
std::string AbsoluteEnv(const char* name)
{
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return std::string();
  return v;
}

std::string StripTrailingSlashes(std::string path)
{
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string DomainFolder(short domain)
{
  if (domain == kLocalDomain)
  {
    std::string dir = AbsoluteEnv("KZ_LOCAL_DOMAIN_DIR");
    return dir.empty() ? std::string("/usr/local/share") : dir;
  }
  if (domain == kUserDomain)
  {
    std::string dir = AbsoluteEnv("KZ_USER_DOMAIN_DIR");
    if (dir.empty()) dir = AbsoluteEnv("XDG_DATA_HOME");
    if (dir.empty())
    {
      std::string home = AbsoluteEnv("HOME");
      // A home of "/home/u/" gives "/home/u/.local/share", without a doubled slash.
      if (!home.empty()) dir = StripTrailingSlashes(home) + "/.local/share";
    }
    return dir;
  }
  return std::string();
}

bool IsFolder(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with mode 0755.
bool MakeFolders(const std::string& path)
{
  if (IsFolder(path)) return true;
  std::size_t slash = path.find_last_of('/');
  // Parents are made first; a slash at index 0 ends the recursion at the root.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  // EEXIST is accepted when the folder appeared meanwhile, but the path must still turn out to be
  // a folder.
  return (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) && IsFolder(path);
}

}  // namespace

OSErr FSFindFolder(short vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef)
{
  if (!foundRef) return paramErr;
  if (folderType != kApplicationSupportFolderType) return fnfErr;
  std::string dir = DomainFolder(vRefNum);
  if (dir.empty()) return fnfErr;
  dir = StripTrailingSlashes(dir);
  if (!IsFolder(dir) && !(createFolder && MakeFolders(dir))) return fnfErr;
  foundRef->path = dir;
  return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize)
{
  if (!ref || !path || maxPathSize == 0) return paramErr;
  // The terminating zero must fit too: a 10-character path needs maxPathSize of at least 11.
  if (ref->path.size() + 1 > maxPathSize) return pathTooLongErr;
  std::memcpy(path, ref->path.c_str(), ref->path.size() + 1);
  return noErr;
}
