#pragma once
// Whether a script may be run with administrator rights: only when no one
// but its owner (root) could have written it or swapped it for another file.

#include <sys/types.h>

#include <string>

struct ScriptTrustPolicy {
  // The user who must own the script; folders may belong to root or this user.
  uid_t owner = 0;
};

struct ScriptTrust {
  bool trusted = false;
  std::string path;    // the script with its folders resolved: run this one
  std::string reason;  // why it is not trusted, as a sentence for the user
};

// Refuses a script that is missing, a symbolic link, not a regular executable
// file, not owned by the policy's owner or writable by group or others, or
// that lies in a folder, or below one, that is writable by group or others or
// owned by someone else. The path is taken as raw bytes.
ScriptTrust checkScript(const std::string& path, const ScriptTrustPolicy& policy);
