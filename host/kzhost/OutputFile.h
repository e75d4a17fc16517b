#pragma once
// The files a render touches: telling whether two paths name one file, and
// writing the output so that nothing but the named regular file changes.

#include <sys/types.h>

#include <string>

namespace kzhost {

// True when the two paths name the same file: the same device and inode when
// both exist, else the same canonical path (links and ".." resolved).
bool SameFile(const std::string& a, const std::string& b);

// Where an output really goes, and what must survive its replacement.
struct OutputTarget {
  std::string path;     // symbolic links resolved
  bool exists = false;
  mode_t mode = 0;      // permission bits of the file replaced
  uid_t uid = 0;
  gid_t gid = 0;
  bool hardLinked = false;  // other names share it: written in place on commit
};

// Resolves `path` for writing. Refuses (false, with a message) a missing
// folder, a target that exists and is not a regular file (a device, a FIFO,
// a folder) and a read-only target.
bool ResolveOutputTarget(const std::string& path, OutputTarget& target, std::string& error);

// A file written beside its target under a unique name and put in place by
// Commit; removed when never committed, also when SIGINT, SIGTERM or SIGHUP
// stops the program (which then exits 128 plus the signal's number). The target's permissions are kept; a
// hard-linked target is rewritten in place so that its other names see it.
class PartialFile {
 public:
  explicit PartialFile(OutputTarget target);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Creates the empty partial file; false with a message when it cannot.
  bool Create(std::string& error);
  const std::string& Path() const { return mPath; }
  bool Commit(std::string& error);

 private:
  OutputTarget mTarget;
  std::string mPath;
  int mSlot = -1;  // among the names a stopping signal removes
  bool mCommitted = false;
};

}  // namespace kzhost
