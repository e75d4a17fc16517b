#pragma once
// Bundles, display names, path strings and text encodings. Paths are byte
// strings, as the file system keeps them; nothing here converts them.

#include <optional>
#include <string>
#include <string_view>

namespace appkit {

// "/a/b/c" -> "c"; trailing slashes are ignored; "/" -> "/".
std::string lastPathComponent(std::string_view path);
// "/a/b/c" -> "/a/b"; "/a" -> "/"; "a" -> "".
std::string stringByDeletingLastPathComponent(std::string_view path);
// Joins with exactly one "/" between the two.
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);

// An application laid out as <Name>.app/Contents/MacOS/<program>.
class Bundle {
 public:
  // The bundle whose program lives at this absolute path; none when the
  // path does not have that layout.
  static std::optional<Bundle> withExecutablePath(std::string_view executablePath);
  // The bundle of the running program, found from the kernel's record of its
  // executable; none when the program does not lie in a bundle.
  static std::optional<Bundle> mainBundle();

  const std::string& bundlePath() const { return bundlePath_; }
  const std::string& executablePath() const { return executablePath_; }

 private:
  std::string bundlePath_, executablePath_;
};

class FileManager {
 public:
  // The name a user sees for a file: its last component, without the ".app"
  // of an application bundle, as text (bytes that are not UTF-8 become U+FFFD).
  std::string displayNameAtPath(std::string_view path) const;
};

// Text from bytes in the Mac OS Roman encoding, as UTF-8. Every byte has a
// character, so nothing is lost.
std::string stringFromMacOSRoman(std::string_view bytes);

// UTF-8 text for showing a byte string such as a path: valid UTF-8 passes
// unchanged, any other byte becomes U+FFFD.
std::string displayStringFromBytes(std::string_view bytes);

}  // namespace appkit
