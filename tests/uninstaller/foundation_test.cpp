// Paths, bundles, display names and the Mac OS Roman text of the window model.

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>

#include "appkit/Foundation.h"

using namespace appkit;

namespace {

// Every byte is checked against the C library's converter. Two differ by
// design: the Apple logo, which the library puts in another private-use
// place, and 0xC6, which Apple's table makes INCREMENT rather than the Greek
// capital delta.
TEST(MacOSRoman, EveryByteDecodesLikeTheSystemConverter) {
  // iconv_open returns (iconv_t)-1 when the converter is missing; the test is skipped then.
  iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no MACINTOSH converter";
  // Each byte is converted on its own, so there is no state left over between bytes.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    // Each single byte must convert in full; on failure the loop stops at that byte.
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    const std::string expected = b == 0xF0   ? "\uf8ff"
                                : b == 0xC6 ? "\u2206"
                                            : std::string(out, static_cast<size_t>(op - out));
    EXPECT_EQ(stringFromMacOSRoman(std::string_view(in, 1)), expected);
  }
  iconv_close(cd);
}

TEST(MacOSRoman, KeepsEveryByteInOrder) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = stringFromMacOSRoman(all);
  // Bytes below 0x80 map to themselves.
  EXPECT_EQ(text.substr(0, 128), all.substr(0, 128));
  // Bytes 0x80 and 0x81 each become a two-byte UTF-8 sequence, filling output bytes 128 to 131.
  EXPECT_EQ(text.substr(128, 4), "\u00c4\u00c5");
  EXPECT_EQ(text.substr(text.size() - 2), "\u02c7");
  // An embedded NUL is kept; the input length is given explicitly.
  EXPECT_EQ(stringFromMacOSRoman(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// Valid UTF-8 up to four bytes passes unchanged. Each invalid byte becomes U+FFFD: one for a
// truncated lead byte, two for an overlong pair, three for an encoded surrogate.
TEST(DisplayString, ReplacesOnlyBytesThatAreNotText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain /path", "plain /path"},
      {"Pl\xc3\xbcg-ins \xe2\x82\xac \xf0\x9f\x8e\xb5", "Pl\xc3\xbcg-ins \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"a\xff" "b", "a\ufffd" "b"},
      {"\xc3", "\ufffd"},                   // cut short
      {"\xc0\xaf", "\ufffd\ufffd"},         // overlong
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(displayStringFromBytes(c.in), c.out) << c.in;
}

// A trailing slash is ignored, "/" is its own last component and parent, and a relative name with
// no slash has an empty parent.
TEST(Paths, ComponentOperations) {
  struct Case {
    std::string path, last, parent;
  } cases[] = {
      {"/a/b/c", "c", "/a/b"}, {"/a/b/c/", "c", "/a/b"}, {"/a", "a", "/"},
      {"/", "/", "/"},         {"a", "a", ""},           {"a/b", "b", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.parent) << c.path;
  }
  // Appending never doubles a slash, whether it ends the base or starts the component.
  EXPECT_EQ(stringByAppendingPathComponent("/a/", ".Uninstall.command"), "/a/.Uninstall.command");
  EXPECT_EQ(stringByAppendingPathComponent("/", "x"), "/x");
  EXPECT_EQ(stringByAppendingPathComponent("/a", "/x"), "/a/x");
}

// Only an absolute path ending in <name>.app/Contents/MacOS/<program> is a bundle: ".app" is
// case-sensitive and the name before it must not be empty.
TEST(Bundle, OnlyTheApplicationLayoutIsABundle) {
  struct Case {
    std::string exe;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/Apps/KZ Uninstaller.app/Contents/MacOS/KZ Uninstaller", "/Apps/KZ Uninstaller.app"},
      {"/x.app/Contents/MacOS/p", "/x.app"},
      {"/d\xff/U.app/Contents/MacOS/p", "/d\xff/U.app"},
      {"/usr/bin/kzuninstall", std::nullopt},
      {"/Apps/KZ.app/Contents/Linux/p", std::nullopt},
      {"/Apps/KZ.App/Contents/MacOS/p", std::nullopt},
      {"/Apps/.app/Contents/MacOS/p", std::nullopt},
      {"Apps/KZ.app/Contents/MacOS/p", std::nullopt},
      {"/KZ.app/Contents/MacOS", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto b = Bundle::withExecutablePath(c.exe);
    ASSERT_EQ(b.has_value(), c.bundle.has_value()) << c.exe;
    if (b) {
      EXPECT_EQ(b->bundlePath(), *c.bundle);
      EXPECT_EQ(b->executablePath(), c.exe);
    }
  }
  // A test program does not lie in a bundle.
  EXPECT_FALSE(Bundle::mainBundle().has_value());
}

// ".app" is dropped only when a name comes before it; bytes that are not text become U+FFFD.
TEST(FileManager, DisplayNameHidesTheApplicationExtensionOnly) {
  FileManager fm;
  EXPECT_EQ(fm.displayNameAtPath("/Apps/KZ Series Uninstaller.app"), "KZ Series Uninstaller");
  EXPECT_EQ(fm.displayNameAtPath("/Apps/KZ Series Uninstaller.app/"), "KZ Series Uninstaller");
  EXPECT_EQ(fm.displayNameAtPath("/Apps/notes.txt"), "notes.txt");
  EXPECT_EQ(fm.displayNameAtPath("/Apps/.app"), ".app");
  EXPECT_EQ(fm.displayNameAtPath("/Apps/Un\xffinstall.app"), "Un\ufffdinstall");
}

}  // namespace
