/*
 * Decides whether the uninstall script may run with administrator rights. It resolves the script's
 * folder, then uses lstat, which reports links rather than following them, to check the script
 * itself and then each folder from its own up to the root. A failed check returns a refusal whose
 * reason is a sentence for the user, with the path in quotes. Passing every check returns the
 * resolved path, and that is the path to run.
 */
#include "ScriptTrust.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "appkit/Foundation.h"

namespace {

// The path is raw bytes, so it goes through displayStringFromBytes before being quoted into a
// message.
std::string quoted(const std::string& path) { return "\"" + appkit::displayStringFromBytes(path) + "\""; }

// For example, 0 gives "root" and 501 gives "user 501".
std::string ownerName(uid_t uid) { return uid == 0 ? "root" : "user " + std::to_string(uid); }

ScriptTrust refuse(std::string reason) { return {false, {}, std::move(reason)}; }

}  // namespace

ScriptTrust checkScript(const std::string& path, const ScriptTrustPolicy& policy) {
  const std::string name = appkit::lastPathComponent(path);
  const std::string folder = appkit::stringByDeletingLastPathComponent(path);
  // Relative paths, and paths lacking either a file name or a folder, are refused before touching
  // the file system.
  if (name.empty() || folder.empty() || path.front() != '/') {
    return refuse("The uninstall script's location " + quoted(path) + " is not a full path.");
  }
  // realpath resolves every link and dot in the folder only. The file name is appended afterwards,
  // unresolved, so a link standing in the script's place is caught by lstat below.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr), &std::free);
  if (!resolved) {
    return refuse("The folder " + quoted(folder) + " cannot be opened: " + std::strerror(errno) + ".");
  }
  const std::string dir = resolved.get();
  const std::string script = appkit::stringByAppendingPathComponent(dir, name);

  struct stat st {};
  if (lstat(script.c_str(), &st) != 0) {
    if (errno == ENOENT) return refuse("There is no uninstall script at " + quoted(script) + ".");
    return refuse("The uninstall script " + quoted(script) + " cannot be examined: " + std::strerror(errno) + ".");
  }
  const std::string what = "The uninstall script " + quoted(script);
  if (S_ISLNK(st.st_mode)) return refuse(what + " is a symbolic link.");
  if (!S_ISREG(st.st_mode)) return refuse(what + " is not a regular file.");
  if (!(st.st_mode & S_IXUSR)) return refuse(what + " is not executable.");
  if (st.st_uid != policy.owner) {
    return refuse(what + " belongs to " + ownerName(st.st_uid) + ", not to " + ownerName(policy.owner) + ".");
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return refuse(what + " can be changed by users other than its owner.");

  // Whoever may write to a folder on the way may put another file in its place.
  for (std::string d = dir;; d = appkit::stringByDeletingLastPathComponent(d)) {
    // Each step drops one component, e.g. /a/b, then /a, then /. A folder may belong to root or
    // the policy's owner, but no folder may be writable by group or others.
    if (lstat(d.c_str(), &st) != 0) {
      return refuse("The folder " + quoted(d) + " cannot be examined: " + std::strerror(errno) + ".");
    }
    const std::string folderWhat = "The folder " + quoted(d) + ", which holds the uninstall script,";
    if (!S_ISDIR(st.st_mode)) return refuse(folderWhat + " is not a plain folder.");
    if (st.st_uid != 0 && st.st_uid != policy.owner) {
      return refuse(folderWhat + " belongs to " + ownerName(st.st_uid) + ".");
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return refuse(folderWhat + " can be changed by users other than its owner.");
    // The root is checked like every other folder before the walk ends.
    if (d == "/") break;
  }
  // The reason stays empty when the script is trusted.
  return {true, script, {}};
}
