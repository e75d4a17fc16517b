#include "VLConfig.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "IGraphics.h"
#include "carbon/Folders.h"
#include "swell/swell_profile.h"

namespace {

constexpr const char* kIniName = "vlconfig.ini";
constexpr const char* kMakerFolder = "Veltrano";
constexpr const char* kUserPresetFolderKey = "UserPresetFolder";
constexpr const char* kFactoryModeKey = "FactoryMode";
constexpr int kValueBufferSize = 1024;

bool IsFolder(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The product line's folder in the domain: found, or made (0755).
bool ProductLineFolderIn(short domain, bool create, const char* productLine, std::string* appSupport,
                         std::string* productLineFolder)
{
  FSRef ref;
  if (FSFindFolder(domain, kApplicationSupportFolderType, create, &ref) != noErr) return false;
  std::vector<UInt8> buf(1024);
  if (FSRefMakePath(&ref, buf.data(), (UInt32)buf.size()) != noErr) return false;
  std::string base = reinterpret_cast<const char*>(buf.data());
  if (base.empty() || base.back() != '/') base += "/";
  std::string maker = base + kMakerFolder;
  std::string folder = maker + "/" + productLine;
  if (!IsFolder(folder))
  {
    mkdir(maker.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    if (!IsFolder(folder)) return false;
  }
  // A folder the user cannot write would make every setting fail to save.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return false;
  *appSupport = base;
  *productLineFolder = folder + "/";
  return true;
}

}  // namespace

VLConfig::VLConfig(IGraphics* gui, const char* productLine, const char* plugName, const char* tagName)
  : section(plugName ? plugName : ""), tag(tagName ? tagName : "")
{
  const char* line = productLine ? productLine : "";
  iniPath = GetSystemApplicationDataPathAndAppendedPath(line) ? productLineFolder + kIniName : kIniName;

  if (gui)
  {
    std::string bundle;
    gui->PluginPathAndName(&bundle);
    if (!bundle.empty())
    {
      if (bundle.back() != '/') bundle += "/";
      factoryPresetFolder = bundle + "Contents/Resources/Factory Presets - " + section + "/";
    }
  }
  factoryMode = GetPrivateProfileInt(section.c_str(), kFactoryModeKey, 0, iniPath.c_str()) == 1;
}

bool VLConfig::GetSystemApplicationDataPathAndAppendedPath(const char* productLine)
{
  appSupportFolder.clear();
  productLineFolder.clear();
  if (!productLine || !productLine[0] || std::string(productLine).find('/') != std::string::npos) return false;
  if (ProductLineFolderIn(kLocalDomain, false, productLine, &appSupportFolder, &productLineFolder)) return true;
  // The user's own data folder may simply not exist yet on a fresh account.
  if (ProductLineFolderIn(kUserDomain, true, productLine, &appSupportFolder, &productLineFolder)) return true;
  appSupportFolder.clear();
  productLineFolder.clear();
  return false;
}

const char* VLConfig::GetUserPresetFolder()
{
  // Room for more than a value may hold, so that a longer one (edited by
  // hand) is seen: it counts as no folder rather than a shortened path.
  std::vector<char> buf(kValueBufferSize * 4 + 2);
  int n = GetPrivateProfileString(section.c_str(), kUserPresetFolderKey, "", buf.data(), (int)buf.size(),
                                  iniPath.c_str());
  userPresetFolder = n < kValueBufferSize ? buf.data() : "";
  if (!userPresetFolder.empty() && userPresetFolder.back() != '/') userPresetFolder += "/";
  return userPresetFolder.c_str();
}

bool VLConfig::SetUserPresetFolder(const char* folder)
{
  if (!folder) return false;
  // Longer values could not be read back whole.
  if (std::char_traits<char>::length(folder) >= (std::size_t)kValueBufferSize) return false;
  return WritePrivateProfileString(section.c_str(), kUserPresetFolderKey, folder, iniPath.c_str());
}

bool VLConfig::isInUserPresetFolder(const char* path)
{
  const char* folder = GetUserPresetFolder();
  return path && strncasecmp(path, folder, userPresetFolder.size()) == 0;
}

bool VLConfig::isInFactoryPresetFolder(const char* path) const
{
  // Without a bundle there is no factory folder for a path to be in.
  if (factoryPresetFolder.empty()) return false;
  return path && strncasecmp(path, factoryPresetFolder.c_str(), factoryPresetFolder.size()) == 0;
}
