#pragma once
// Scratch folders, a plug-in whose state the tests control, and a way to
// run a check without root's rights (permission cases mean nothing to root).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "ByteChunk.h"
#include "TestPlug.h"

namespace presets_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir
{
public:
  ScratchDir()
  {
    std::string tmpl = (fs::temp_directory_path() / "kzpresets.XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    mPath = made ? made : "";
    chmod(mPath.c_str(), 0777);
  }
  ~ScratchDir()
  {
    std::error_code ec;
    // Make everything removable again first (permission tests take rights).
    for (auto it = fs::recursive_directory_iterator(mPath, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
      if (!it->is_symlink()) chmod(it->path().c_str(), 0777);
    }
    fs::remove_all(mPath, ec);
  }
  const std::string& path() const { return mPath; }
  // path + "/" + rel
  std::string operator/(const std::string& rel) const { return mPath + "/" + rel; }

private:
  std::string mPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs check in a child process without root's rights (uid/gid 65534 when
// the tests run as root); true when it returned true.
inline bool RunUnprivileged(const std::function<bool()>& check)
{
  if (geteuid() != 0) return check();
  pid_t pid = fork();
  if (pid == 0)
  {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
  ScopedEnv(const char* name, const std::string& value) : mName(name)
  {
    if (const char* old = std::getenv(name)) mOld = old, mHad = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv()
  {
    if (mHad)
      setenv(mName.c_str(), mOld.c_str(), 1);
    else
      unsetenv(mName.c_str());
  }

private:
  std::string mName, mOld;
  bool mHad = false;
};

// The test plug-in with a state of its own kind: an int32 length and then
// "name=value" lines for every parameter. Reading checks the whole text
// before it changes anything, as the product's state reader does.
class PresetPlug : public TestPlugOf<TestHostBase>
{
public:
  bool SerializeState(ByteChunk* chunk) override
  {
    if (mFailSerialize) return false;
    std::ostringstream text;
    text.precision(17);
    for (int i = 0; i < NParams(); ++i) text << GetParam(i)->GetNameForHost() << "=" << GetParam(i)->Value() << "\n";
    text << std::string(mPadding, '#');
    std::string s = text.str();
    int32_t len = (int32_t)s.size();
    chunk->Put(&len);
    chunk->PutBytes(s.data(), (int)s.size());
    return true;
  }

  int UnserializeState(ByteChunk* chunk, int pos) override
  {
    lastStatePos = pos;
    if (pos >= 1000000) pos -= 1000000;
    int32_t len = 0;
    int start = chunk->Get(&len, pos);
    if (start < 0 || len < 0 || len > chunk->Size() - start) return -1;
    std::string s((const char*)chunk->GetBytes() + start, (std::size_t)len);
    std::map<int, double> values;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line))
    {
      if (line.empty() || line[0] == '#') continue;
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) return -1;
      int idx = -1;
      for (int i = 0; i < NParams(); ++i)
        if (line.compare(0, eq, GetParam(i)->GetNameForHost()) == 0) idx = i;
      char* end = nullptr;
      double v = std::strtod(line.c_str() + eq + 1, &end);
      if (idx < 0 || !end || *end) return -1;
      values[idx] = v;
    }
    for (auto& [idx, v] : values) GetParam(idx)->SetValue(v);
    return start + len;
  }

  // Every parameter's value, for comparisons.
  std::vector<double> Values() const
  {
    std::vector<double> v;
    for (int i = 0; i < NParams(); ++i) v.push_back(GetParam(i)->Value());
    return v;
  }

  bool mFailSerialize = false;
  int mPadding = 0;  // extra bytes in the state, to make files large
  int lastStatePos = -1;
};

}  // namespace presets_test
