/*
 * Provides path-string helpers, finds a bundle from the running executable's path, and converts
 * bytes to UTF-8 text for display. Every path function first strips trailing slashes, so "/a/b/"
 * and "/a/b" give the same results. Bundle::withExecutablePath climbs from the program to the
 * ".app" directory by calling stringByDeletingLastPathComponent three times. displayNameAtPath
 * passes the last component through displayStringFromBytes, which checks each sequence with
 * utf8SequenceLength. appendUtf8 is the one encoder behind both the replacement character and the
 * Mac OS Roman lookups.
 */
#include "appkit/Foundation.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace appkit {

namespace {

// Stops at one character, so a path made only of slashes such as "///" becomes "/" rather than
// empty; callers test for that root value.
std::string_view trimTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Splits on '/' and drops empty pieces, so doubled, leading and trailing slashes count for
// nothing: "/a//b/" gives "a" and "b".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Picks one to four bytes by the code point's range. For U+00E9 the two-byte branch gives
// 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9. Callers here pass only table entries and U+FFFD, which
// are all below U+10000.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Characters of the bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8SequenceLength(std::string_view s, size_t i) {
  // Reads bytes as unsigned, so a signed char above 0x7F still compares correctly against 0x80 and
  // the masks.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  char32_t cp, min;
  // The lead byte fixes the length and the smallest code point that length may carry. A lead byte
  // that fits none of these patterns, such as a lone continuation byte, is rejected at once.
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  // A sequence cut off by the end of the string counts as invalid, so each of its bytes becomes
  // U+FFFD in the caller.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms (for example, 0xC0 0x80 decodes to 0, which is below 0x80), values past
  // U+10FFFF, and surrogate code points.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string lastPathComponent(std::string_view path) {
  path = trimTrailingSlashes(path);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  // With no slash the whole trimmed path is the component, so "a/" yields "a".
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
  path = trimTrailingSlashes(path);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  // A single relative component has no parent and yields the empty string; "/a" splits at index 0
  // and yields the root.
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  // Trims again to remove doubled separators: "/a//b" cuts to "/a/" and returns "/a".
  return std::string(trimTrailingSlashes(path.substr(0, slash)));
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
  std::string out(trimTrailingSlashes(path));
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  if (out.empty()) return std::string(component);
  // Only the root still ends in '/' after trimming, so "/" joined with "b" gives "/b".
  if (out.back() != '/') out += '/';
  out += component;
  return out;
}

std::optional<Bundle> Bundle::withExecutablePath(std::string_view executablePath) {
  // Relative paths are refused because the climb to the bundle must end at an absolute directory.
  if (executablePath.empty() || executablePath.front() != '/') return std::nullopt;
  const auto parts = components(executablePath);
  // Four components are the least the layout needs: "/X.app/Contents/MacOS/x" has exactly four.
  if (parts.size() < 4) return std::nullopt;
  const size_t n = parts.size();
  const std::string_view app = parts[n - 4];
  // The name must be longer than ".app" itself, so a directory named just ".app" does not count.
  if (parts[n - 3] != "Contents" || parts[n - 2] != "MacOS" || app.size() <= 4 ||
      app.substr(app.size() - 4) != ".app") {
    return std::nullopt;
  }
  Bundle b;
  b.executablePath_ = std::string(executablePath);
  b.bundlePath_ = b.executablePath_;
  // Three steps up strip the program, "MacOS" and "Contents": "/Apps/X.app/Contents/MacOS/x"
  // becomes "/Apps/X.app".
  for (int i = 0; i < 3; ++i) b.bundlePath_ = stringByDeletingLastPathComponent(b.bundlePath_);
  return b;
}

std::optional<Bundle> Bundle::mainBundle() {
  // readlink writes no terminating NUL, so the returned length marks the end. A result that fills
  // the whole buffer may be truncated and is refused.
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  return withExecutablePath(std::string_view(buf.data(), static_cast<size_t>(n)));
}

std::string FileManager::displayNameAtPath(std::string_view path) const {
  std::string name = lastPathComponent(path);
  // Strips ".app" only when a name precedes it, so a component that is exactly ".app" stays as it
  // is.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
  return displayStringFromBytes(name);
}

std::string stringFromMacOSRoman(std::string_view bytes) {
  std::string out;
  // Reserves room for growth, because each high byte becomes two or three UTF-8 bytes.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // ASCII bytes are copied unchanged; each high byte is looked up at index c - 0x80.
    if (c < 0x80) out += ch;
    else appendUtf8(out, kMacRomanHigh[c - 0x80]);
  }
  return out;
}

std::string displayStringFromBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8SequenceLength(bytes, i);
    // Replaces one bad byte and moves on by one, so decoding picks up again at the next byte:
    // "a\xFFb" gives "a", U+FFFD, "b".
    if (n == 0) {
      appendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace appkit
