/*
 * Implements profile functions over INI files. Each read loads and parses the whole file into a
 * KZIniDocument. The document keeps every line, comments, blanks and line endings included, so a
 * write rewrites only the lines it changes. A write resolves a symbolic link, takes an exclusive
 * flock on a "<target>.lock" file, reads the file again under that lock, edits it, and then
 * replaces it by writing a temporary file, calling fsync and renaming it. Section and key lookups
 * ignore ASCII case.
 */
#include "swell/swell_profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Larger files are not ours; reading one gives the defaults.
constexpr off_t kMaxIniSize = 4 << 20;

// Only space and tab count as blanks; line breaks are handled separately.
bool IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s)
{
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool SameText(const std::string& a, const std::string& b)
{
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    // Folds ASCII letters only; every other byte must match exactly.
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool HasLineBreakOrNul(const std::string& s)
{
  // Built with length 3 so the NUL is part of the set; a plain literal would end at it.
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// 1 read, 0 missing, -1 unreadable.
int ReadWhole(const char* path, std::string* text)
{
  text->clear();
  // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then rejects anything that is not a
  // regular file.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  struct stat st;
  int result = -1;
  // A non-regular or oversized file counts as unreadable (-1), not as missing.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxIniSize)
  {
    char buf[8192];
    result = 1;
    for (;;)
    {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0)
      {
        text->append(buf, (std::size_t)n);
        // Checked again while reading, since the file can grow after fstat.
        if ((off_t)text->size() > kMaxIniSize)
        {
          result = -1;
          break;
        }
      }
      else if (n == 0)
        break;
      else if (errno != EINTR)
      {
        result = -1;
        break;
      }
    }
  }
  close(fd);
  // On failure the caller gets an empty text.
  if (result < 0) text->clear();
  return result;
}

bool WriteAll(int fd, const std::string& data)
{
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop goes on from where it stopped.
  while (done < data.size())
  {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0)
    {
      if (errno == EINTR) continue;
      return false;
    }
    done += (std::size_t)n;
  }
  return true;
}

// Writes the text to a fresh file beside the target and renames it over
// the target; the target is untouched unless everything succeeded.
bool ReplaceFile(const std::string& target, const std::string& text)
{
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
  {
    // The name is target plus ".tmp." plus the process id and a counter. Keeping it beside the
    // target lets rename replace the target directly.
    tmp = target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // An existing name moves on to the next counter, for up to 100 tries; any other open error
    // gives up.
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
  // The result of close counts, since a write error can surface there.
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(tmp.c_str(), target.c_str()) == 0;
  // On any failure only the temporary file is removed.
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// The file that holds the contents: a symbolic link is written through.
std::string ResolveTarget(const char* fileName)
{
  struct stat st;
  // Writing through the link's real path lets rename replace the file the link points to and keep
  // the link itself. When realpath fails, the name itself is used.
  if (lstat(fileName, &st) == 0 && S_ISLNK(st.st_mode))
  {
    if (char* real = realpath(fileName, nullptr))
    {
      std::string r = real;
      free(real);
      return r;
    }
  }
  return fileName;
}

class FileLock
{
public:
  explicit FileLock(const std::string& target)
  {
    // The lock lives in a separate file beside the target, because the target itself is replaced
    // by rename.
    std::string lockName = target + ".lock";
    mFd = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (mFd < 0) return;
    // Blocks until the exclusive lock is granted; an interrupted wait is retried.
    while (flock(mFd, LOCK_EX) != 0)
    {
      if (errno != EINTR)
      {
        close(mFd);
        mFd = -1;
        return;
      }
    }
  }
  ~FileLock()
  {
    if (mFd >= 0) close(mFd);  // closing releases the lock
  }
  bool held() const { return mFd >= 0; }

private:
  int mFd = -1;
};

bool ReadValue(const char* section, const char* key, const char* fileName, std::string* value)
{
  // A missing, empty, unreadable or oversized file reads as no value.
  if (!section || !key || !fileName || !fileName[0]) return false;
  std::string text;
  if (ReadWhole(fileName, &text) <= 0) return false;
  return KZIniDocument::Parse(text).Get(section, key, value);
}

}  // namespace

// ---- KZIniDocument ----

KZIniDocument KZIniDocument::Parse(const std::string& text)
{
  KZIniDocument doc;
  // An empty text, or one ending in '\n', gets a final newline when written back.
  doc.mTrailingNewline = text.empty() || text.back() == '\n';
  std::size_t firstLf = text.find('\n');
  // Decided from the first line only; it sets the line ending of lines added later.
  doc.mCRLF = firstLf != std::string::npos && firstLf > 0 && text[firstLf - 1] == '\r';
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size())
  {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    Line line;
    line.text = text.substr(pos, end - pos);
    // A final '\n' does not produce an extra empty line, since the loop stops when pos reaches the
    // end.
    pos = end + 1;
    if (!line.text.empty() && line.text.back() == '\r')
    {
      line.text.pop_back();
      // The '\r' is remembered per line so it is written back unchanged.
      line.cr = true;
    }
    std::string t = Trim(line.text);
    if (!t.empty() && t[0] == '[')
    {
      std::size_t close = t.find(']');
      // The name is the trimmed text before the first ']', and anything after it is ignored. A '['
      // line without ']' stays an ordinary line.
      if (close != std::string::npos)
      {
        line.kind = Line::kHeader;
        current = Trim(t.substr(1, close - 1));
      }
    }
    else if (!t.empty() && t[0] != ';' && t[0] != '#')
    {
      // Split at the first '=', so values may contain '='. Example: " x = a=b " gives key "x" and
      // value "a=b".
      std::size_t eq = t.find('=');
      if (eq != std::string::npos)
      {
        line.kind = Line::kKey;
        line.key = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
      }
    }
    // Lines before any header get the empty section name.
    line.section = current;
    doc.mLines.push_back(std::move(line));
  }
  return doc;
}

int KZIniDocument::FindSection(const std::string& section) const
{
  for (std::size_t i = 0; i < mLines.size(); ++i)
    if (mLines[i].kind == Line::kHeader && SameText(mLines[i].section, section)) return (int)i;
  return -1;
}

int KZIniDocument::SectionEnd(int headerIndex) const
{
  // Returns the index of the next header, or the line count when none follows.
  std::size_t i = (std::size_t)headerIndex + 1;
  while (i < mLines.size() && mLines[i].kind != Line::kHeader) ++i;
  return (int)i;
}

int KZIniDocument::FindKey(int headerIndex, const std::string& key) const
{
  int end = SectionEnd(headerIndex);
  for (int i = headerIndex + 1; i < end; ++i)
    if (mLines[i].kind == Line::kKey && SameText(mLines[i].key, key)) return i;
  return -1;
}

bool KZIniDocument::Get(const std::string& section, const std::string& key, std::string* value) const
{
  int h = FindSection(section);
  if (h < 0) return false;
  int k = FindKey(h, key);
  if (k < 0) return false;
  // A null value pointer just tests whether the key exists.
  if (value) *value = mLines[k].value;
  return true;
}

bool KZIniDocument::ValidSection(const std::string& section)
{
  // Rejects names that would not read back the same: blanks around the name would be trimmed, and
  // a ']' would end the header early.
  return !Trim(section).empty() && Trim(section) == section && !HasLineBreakOrNul(section) &&
         section.find(']') == std::string::npos;
}

bool KZIniDocument::ValidKey(const std::string& key)
{
  // A key starting with '[', ';' or '#' would be read back as a header or a comment, and an '='
  // would split it.
  return !Trim(key).empty() && Trim(key) == key && !HasLineBreakOrNul(key) &&
         key.find('=') == std::string::npos && key[0] != '[' && key[0] != ';' && key[0] != '#';
}

bool KZIniDocument::ValidValue(const std::string& value)
{
  // Surrounding blanks would not survive a read.
  return !HasLineBreakOrNul(value) && Trim(value) == value;
}

bool KZIniDocument::Set(const std::string& section, const std::string& key, const std::string& value)
{
  if (!ValidSection(section) || !ValidKey(key) || !ValidValue(value)) return false;
  int h = FindSection(section);
  if (h < 0)
  {
    // A blank separating line is added when the document does not already end in one; it belongs
    // to the previous section.
    if (!mLines.empty() && !Trim(mLines.back().text).empty())
    {
      Line blank;
      blank.section = mLines.back().section;
      mLines.push_back(blank);
    }
    Line header = NewLine();
    header.kind = Line::kHeader;
    header.section = section;
    header.text = "[" + section + "]";
    mLines.push_back(header);
    h = (int)mLines.size() - 1;
  }
  int k = FindKey(h, key);
  if (k >= 0)
  {
    mLines[k].value = value;
    // The line is rebuilt as "key=value" in the key's stored spelling, so any original spacing
    // around '=' is lost.
    mLines[k].text = mLines[k].key + "=" + value;
    return true;
  }
  // After the section's last non-blank line.
  int at = SectionEnd(h);
  while (at > h + 1 && Trim(mLines[at - 1].text).empty()) --at;
  Line line = NewLine();
  line.kind = Line::kKey;
  line.section = mLines[h].section;
  line.key = key;
  line.value = value;
  line.text = key + "=" + value;
  mLines.insert(mLines.begin() + at, line);
  return true;
}

bool KZIniDocument::RemoveKey(const std::string& section, const std::string& key)
{
  int h = FindSection(section);
  // A missing section counts as success; every duplicate of the key in the first matching section
  // is removed.
  if (h < 0) return true;
  int k;
  while ((k = FindKey(h, key)) >= 0) mLines.erase(mLines.begin() + k);
  return true;
}

bool KZIniDocument::RemoveSection(const std::string& section)
{
  int h;
  while ((h = FindSection(section)) >= 0) mLines.erase(mLines.begin() + h, mLines.begin() + SectionEnd(h));
  return true;
}

KZIniDocument::Line KZIniDocument::NewLine() const
{
  Line line;
  line.cr = mCRLF;
  return line;
}

std::string KZIniDocument::Serialize() const
{
  std::string out;
  for (std::size_t i = 0; i < mLines.size(); ++i)
  {
    out += mLines[i].text;
    if (mLines[i].cr) out += '\r';
    // Lines are joined by '\n', and a final one is added only when the parsed text had one.
    if (i + 1 < mLines.size() || mTrailingNewline) out += '\n';
  }
  return out;
}

// ---- profile functions ----

extern "C" int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                                       int outSize, const char* fileName)
{
  // Without a usable buffer nothing is written and 0 is returned.
  if (!out || outSize <= 0) return 0;
  std::string value;
  if (!ReadValue(section, key, fileName, &value))
  {
    // A null section or key yields an empty string; any other miss yields the default, or an empty
    // string when the default is null.
    if (!section || !key) value.clear();
    else value = defaultValue ? defaultValue : "";
  }
  // Keeps one byte for the terminator. Example: the value "hello" with outSize 4 copies "hel" and
  // returns 3.
  std::size_t n = value.size() < (std::size_t)outSize - 1 ? value.size() : (std::size_t)outSize - 1;
  std::memcpy(out, value.data(), n);
  out[n] = 0;
  return (int)n;
}

extern "C" int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName)
{
  std::string value;
  if (!ReadValue(section, key, fileName, &value)) return defaultValue;
  std::size_t i = 0;
  bool negative = false;
  // Takes an optional sign, then leading digits up to the first other byte. "12abc" gives 12, and
  // a value with no digits gives 0, not the default.
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  long long v = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
  {
    v = v * 10 + (value[i] - '0');
    // Capped at INT_MAX + 1 so the sum cannot overflow and the most negative int can still be
    // reached. Example: "-99999999999" gives -2147483648.
    if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return (int)v;
}

extern "C" bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                                          const char* fileName)
{
  if (!section || !fileName || !fileName[0]) return false;
  if (!KZIniDocument::ValidSection(section)) return false;
  if (key && !KZIniDocument::ValidKey(key)) return false;
  if (key && value && !KZIniDocument::ValidValue(value)) return false;

  std::string target = ResolveTarget(fileName);
  FileLock lock(target);
  if (!lock.held()) return false;
  std::string text;
  // Reads under the lock, so writers that share this lock do not overwrite each other's changes. A
  // missing file starts an empty document; an unreadable one fails.
  if (ReadWhole(target.c_str(), &text) < 0) return false;
  KZIniDocument doc = KZIniDocument::Parse(text);
  // A null key removes the section and a null value removes the key. All inputs were validated
  // above before the file was touched.
  bool ok = !key ? doc.RemoveSection(section) : !value ? doc.RemoveKey(section, key) : doc.Set(section, key, value);
  // The file is written even when nothing changed, so a removal from a missing file creates an
  // empty one.
  return ok && ReplaceFile(target, doc.Serialize());
}
