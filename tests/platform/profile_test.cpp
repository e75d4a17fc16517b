// Profile (INI) files and the Application Support folder lookup.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "carbon/Folders.h"
#include "swell/swell_profile.h"

namespace fs = std::filesystem;

namespace {

// Makes a fresh private folder with mkdtemp. The chmod to 0777 lets a child process that has
// switched to another user still reach files inside. The destructor ignores errors, so cleanup
// never fails a test.
struct Scratch
{
  Scratch()
  {
    std::string t = (fs::temp_directory_path() / "kzprofile.XXXXXX").string();
    path = mkdtemp(t.data());
    chmod(path.c_str(), 0777);
  }
  ~Scratch()
  {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Builds a path string inside the scratch folder.
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
  std::string path;
};

// Returns a file's exact bytes; a missing file gives an empty string.
std::string Read(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

// Reads a key into a buffer of size bytes and keeps only the count of characters returned. The
// default "-" makes a missing key easy to tell from an empty value.
std::string Get(const char* section, const char* key, const std::string& file, const char* def = "-", int size = 256)
{
  std::string buf((std::size_t)size, '\0');
  int n = GetPrivateProfileString(section, key, def, buf.data(), size, file.c_str());
  return buf.substr(0, (std::size_t)n);
}

TEST(Profile, WritesKeepEveryOtherLine)
{
  Scratch dir;
  std::string ini = dir / "a.ini";
  const std::string original =
      "; settings of the line\n"
      "[KZMS1XL]\n"
      "UserPresetFolder = /old/\n"
      "FactoryMode=0\n"
      "\n"
      "odd line without equals\n"
      "[KZ1]\n"
      "UserPresetFolder=/kz1/\n";
  Write(ini, original);
  // Section and key names are matched without regard to case, and the spaces around '=' are
  // dropped from the value.
  EXPECT_EQ(Get("kzms1xl", "userpresetfolder", ini), "/old/");
  EXPECT_EQ(Get("KZMS1XL", "Missing", ini), "-");
  EXPECT_EQ(Get("Nope", "UserPresetFolder", ini), "-");
  EXPECT_EQ(Get("KZ1", "UserPresetFolder", dir / "missing.ini"), "-");
  // A 4-byte buffer holds three characters and the terminator, so "/kz1/" comes back cut to "/kz".
  EXPECT_EQ(Get("KZ1", "UserPresetFolder", ini, "-", 4), "/kz");  // cut to the buffer

  ASSERT_TRUE(WritePrivateProfileString("kzms1xl", "USERPRESETFOLDER", "/new folder/", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("KZ1", "FactoryMode", "1", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("KZMS1", "UserPresetFolder", "/ms1/", ini.c_str()));
  // The expected file shows how writes work. An existing key is rewritten in place as Key=value,
  // with the stored spelling of the name and no spaces. A new key goes after the last line of its
  // section. A new section is added at the end after a blank line. Comments, blank lines and the
  // line without '=' are kept.
  EXPECT_EQ(Read(ini),
            "; settings of the line\n"
            "[KZMS1XL]\n"
            "UserPresetFolder=/new folder/\n"
            "FactoryMode=0\n"
            "\n"
            "odd line without equals\n"
            "[KZ1]\n"
            "UserPresetFolder=/kz1/\n"
            "FactoryMode=1\n"
            "\n"
            "[KZMS1]\n"
            "UserPresetFolder=/ms1/\n");
  EXPECT_EQ(Get("KZMS1XL", "UserPresetFolder", ini), "/new folder/");

  // Removing a key, then a section.
  ASSERT_TRUE(WritePrivateProfileString("KZ1", "FactoryMode", nullptr, ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("KZMS1", nullptr, nullptr, ini.c_str()));
  EXPECT_EQ(Get("KZ1", "FactoryMode", ini), "-");
  EXPECT_EQ(Get("KZMS1", "UserPresetFolder", ini), "-");
  EXPECT_EQ(Get("KZ1", "UserPresetFolder", ini), "/kz1/");

  // A new file, and Windows line ends kept as they are.
  std::string fresh = dir / "fresh.ini";
  ASSERT_TRUE(WritePrivateProfileString("S", "K", "V", fresh.c_str()));
  // A missing file is created holding just the new section and key.
  EXPECT_EQ(Read(fresh), "[S]\nK=V\n");
  std::string crlf = dir / "crlf.ini";
  Write(crlf, "[S]\r\nA=1\r\n");
  ASSERT_TRUE(WritePrivateProfileString("S", "B", "2", crlf.c_str()));
  // The new line gets the file's own \r\n ending, and reads still ignore the \r.
  EXPECT_EQ(Read(crlf), "[S]\r\nA=1\r\nB=2\r\n");
  EXPECT_EQ(Get("S", "A", crlf), "1");
}

TEST(Profile, Integers)
{
  Scratch dir;
  std::string ini = dir / "i.ini";
  // Each value tests one parsing rule: a word or an empty value reads as 0 rather than the
  // default, leading digits are used up to the first other character, and a number too large for
  // int clamps to 2147483647. Only a missing key or file gives the default.
  Write(ini, "[S]\none=1\ntwo=2\nword=on\nempty=\nneg=-7\nlead=12abc\nbig=99999999999\n");
  EXPECT_EQ(GetPrivateProfileInt("S", "one", 5, ini.c_str()), 1);
  EXPECT_EQ(GetPrivateProfileInt("S", "two", 5, ini.c_str()), 2);
  EXPECT_EQ(GetPrivateProfileInt("S", "word", 5, ini.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileInt("S", "empty", 5, ini.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileInt("S", "neg", 5, ini.c_str()), -7);
  EXPECT_EQ(GetPrivateProfileInt("S", "lead", 5, ini.c_str()), 12);
  EXPECT_EQ(GetPrivateProfileInt("S", "big", 5, ini.c_str()), 2147483647);
  EXPECT_EQ(GetPrivateProfileInt("S", "missing", 5, ini.c_str()), 5);
  EXPECT_EQ(GetPrivateProfileInt("S", "one", 5, (dir / "none.ini").c_str()), 5);
}

TEST(Profile, TextsThatWouldChangeTheFileAreRefused)
{
  Scratch dir;
  std::string ini = dir / "x.ini";
  ASSERT_TRUE(WritePrivateProfileString("KZMS1XL", "UserPresetFolder", "/safe/", ini.c_str()));
  const std::string before = Read(ini);
  struct Case
  {
    const char *section, *key, *value;
  } cases[] = {
      {"KZMS1XL", "UserPresetFolder", "/a\n[KZMS1XL]\nFactoryMode=1"},
      {"KZMS1XL", "UserPresetFolder", "/a\r"},
      {"KZMS1XL]\nFactoryMode=1\n[x", "k", "v"},
      {"KZ]", "k", "v"},
      {"", "k", "v"},
      {"KZMS1XL", "Factory=Mode", "1"},
      {"KZMS1XL", "[KZ1]", "1"},
      {"KZMS1XL", ";comment", "1"},
      {"KZMS1XL", "", "1"},
      {"KZMS1XL", " padded", "1"},
      {"KZMS1XL", "UserPresetFolder", " /lead"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.section) + "|" + c.key + "|" + c.value);
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, ini.c_str()));
    EXPECT_EQ(Read(ini), before);
  }
  // The folder does not exist, so the write fails instead of creating it.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", (dir / "no/folder.ini").c_str()));
}

TEST(Profile, FailedWriteKeepsTheOldFile)
{
  Scratch dir;
  fs::create_directories(dir / "ro");
  std::string ini = dir / "ro/c.ini";
  Write(ini, "[S]\nK=old\n");
  // The folder is made read-only so the write cannot replace the file.
  chmod((dir / "ro").c_str(), 0555);
  pid_t pid = fork();
  if (pid == 0)
  {
    // Root ignores folder permissions, so a child running as root first switches to uid and gid
    // 65534. Exit code 3 means that switch failed. Exit 0 means the write reported failure, which
    // is what the parent expects.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    _exit(WritePrivateProfileString("S", "K", "new", ini.c_str()) ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read(ini), "[S]\nK=old\n");
  // Write permission is restored so Scratch can delete the folder.
  chmod((dir / "ro").c_str(), 0755);
}

TEST(Profile, WritersInSeveralProcessesLoseNothing)
{
  Scratch dir;
  std::string ini = dir / "shared.ini";
  // Four processes each write 40 keys to one file at the same time. The even keys go to a section
  // of their own and the odd keys to a shared one, so both new and existing sections are written
  // concurrently.
  constexpr int kProcesses = 4, kKeys = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcesses; ++p)
  {
    pid_t pid = fork();
    if (pid == 0)
    {
      bool ok = true;
      for (int k = 0; k < kKeys; ++k)
      {
        std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
        // Half into a section of its own, half into one they all share.
        std::string s = (k % 2) ? "Shared" : "Own" + std::to_string(p);
        ok = WritePrivateProfileString(s.c_str(), key.c_str(), std::to_string(k).c_str(), ini.c_str()) && ok;
      }
      _exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids)
  {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // All 160 keys must be present with their values, so no write may overwrite another process's
  // change.
  for (int p = 0; p < kProcesses; ++p)
    for (int k = 0; k < kKeys; ++k)
    {
      std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
      std::string s = (k % 2) ? "Shared" : "Own" + std::to_string(p);
      EXPECT_EQ(GetPrivateProfileInt(s.c_str(), key.c_str(), -1, ini.c_str()), k) << s << " " << key;
    }
  // No file with ".tmp." in its name may be left in the folder after all writers finish.
  for (auto& e : fs::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

TEST(Profile, DocumentRoundTrip)
{
  // The text includes a junk first line, spaces around a value, a line without '=', a repeated
  // section and no final newline. Serialize must reproduce all of it exactly.
  const std::string text = "junk\n[A]\nx = 1 \n[b]\ny=2\nnoeq\n[A]\nx=shadowed";
  KZIniDocument doc = KZIniDocument::Parse(text);
  EXPECT_EQ(doc.Serialize(), text);
  std::string v;
  // Lookup ignores case, trims the value and takes the first [A] section, so the result is "1",
  // not "shadowed".
  ASSERT_TRUE(doc.Get("a", "X", &v));
  EXPECT_EQ(v, "1");
  ASSERT_TRUE(doc.Set("B", "z", "3"));
  // After a Set, parsing and serialising again must change nothing, and the new key must be
  // readable from the reparsed text.
  EXPECT_EQ(KZIniDocument::Parse(doc.Serialize()).Serialize(), doc.Serialize());
  ASSERT_TRUE(KZIniDocument::Parse(doc.Serialize()).Get("b", "Z", &v));
  EXPECT_EQ(v, "3");
}

TEST(Folders, DomainsFollowTheEnvironment)
{
  Scratch dir;
  // The environment variables point the local and user domains into the scratch folder. The local
  // folder is never created, so a lookup without create gives fnfErr.
  setenv("KZ_LOCAL_DOMAIN_DIR", (dir / "local").c_str(), 1);
  setenv("KZ_USER_DOMAIN_DIR", (dir / "user/").c_str(), 1);
  FSRef ref;
  EXPECT_EQ(FSFindFolder(kLocalDomain, kApplicationSupportFolderType, false, &ref), fnfErr);
  // With create true, the user folder is made and returned without its trailing slash. A folder
  // type other than Application Support gives fnfErr.
  EXPECT_EQ(FSFindFolder(kUserDomain, kApplicationSupportFolderType, true, &ref), noErr);
  EXPECT_EQ(ref.path, dir / "user");
  EXPECT_TRUE(fs::is_directory(dir / "user"));
  EXPECT_EQ(FSFindFolder(kUserDomain, KZ_FOURCC('p', 'r', 'e', 'f'), true, &ref), fnfErr);

  UInt8 small[8];
  // FSRefMakePath needs room for the path plus its terminator and returns pathTooLongErr when the
  // buffer is too small.
  EXPECT_EQ(FSRefMakePath(&ref, small, sizeof small), pathTooLongErr);
  std::vector<UInt8> big(ref.path.size() + 1);
  ASSERT_EQ(FSRefMakePath(&ref, big.data(), (UInt32)big.size()), noErr);
  EXPECT_EQ(std::string((const char*)big.data()), ref.path);

  // Without the variables: XDG_DATA_HOME, then HOME/.local/share.
  unsetenv("KZ_USER_DOMAIN_DIR");
  setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
  fs::create_directories(dir / "xdg");
  ASSERT_EQ(FSFindFolder(kUserDomain, kApplicationSupportFolderType, false, &ref), noErr);
  EXPECT_EQ(ref.path, dir / "xdg");
  // A relative XDG_DATA_HOME is ignored, so the lookup falls back to HOME/.local/share and creates
  // it. HOME is restored afterwards.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  const char* home = getenv("HOME");
  std::string oldHome = home ? home : "";
  setenv("HOME", (dir / "home").c_str(), 1);
  ASSERT_EQ(FSFindFolder(kUserDomain, kApplicationSupportFolderType, true, &ref), noErr);
  EXPECT_EQ(ref.path, dir / "home/.local/share");
  setenv("HOME", oldHome.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("KZ_LOCAL_DOMAIN_DIR");
}

}  // namespace
