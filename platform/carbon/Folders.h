#pragma once
// Folder services in place of Carbon's FSFindFolder and FSRefMakePath.
//
// Only the Application Support folder is known, in two domains:
//   user domain  (kUserDomain):  $KZ_USER_DOMAIN_DIR, else $XDG_DATA_HOME,
//                                else $HOME/.local/share
//   local domain (kLocalDomain): $KZ_LOCAL_DOMAIN_DIR, else /usr/local/share
// Tests and batch jobs point both variables at scratch folders so that they
// never touch a real home or the machine's shared folders. A relative or
// empty value counts as unset.

#include <string>

#include "corefoundation/MacTypes.h"

enum
{
  kLocalDomain = -32765,
  kUserDomain = -32763,
};
enum
{
  kApplicationSupportFolderType = KZ_FOURCC('a', 's', 'u', 'p'),
};
enum
{
  fnfErr = -43,
  dirNFErr = -120,
  pathTooLongErr = -2110,
};

struct FSRef
{
  std::string path;  // absolute, without a trailing slash
};

// Finds the folder of the given type in the domain. With createFolder the
// folder is made (mode 0755) when missing. fnfErr for an unknown domain or
// type or a folder that does not exist.
OSErr FSFindFolder(short vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef);

// Writes the reference's path, zero-terminated, into the buffer. A path that
// does not fit is pathTooLongErr (nothing written): never a shortened path.
OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);
