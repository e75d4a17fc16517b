#pragma once
// Win32-style profile files (INI): "[section]" header lines followed by
// "key=value" lines. Sections and keys match without regard to letter case;
// values are returned as written, without surrounding blanks.
//
// Reading: a missing file, section or key gives the default. Writing keeps
// every other line of the file as it was; the new contents go to a
// temporary file in the same folder that is renamed over the old one, under
// an advisory lock (a "<file>.lock" beside it), so concurrent writers in
// several processes never lose each other's keys and a failed write leaves
// the old file. A relative file name is taken against the working folder.
//
// Texts that would change the file's structure are refused (the write
// fails): a CR, LF or NUL anywhere, a section containing "]", a key
// containing "=" or starting with "[" or ";", blank or empty sections/keys.

#include <cstddef>
#include <string>
#include <vector>

extern "C" {
// Copies the value (or the default, or "" for a null default) into out,
// cut to outSize - 1 bytes and zero-terminated; returns the bytes copied.
// A null section or key is not supported: 0 and an empty out.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                            int outSize, const char* fileName);
// The value's leading decimal integer (optional sign); 0 when the value
// holds no number; the default when the key is missing.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);
// Sets the key (adding section and key when missing). A null value removes
// the key; a null key removes the whole section. True when the file was
// written completely.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);
}

// The parsed form behind the profile functions. Any byte string parses, and
// Serialize gives it back byte for byte until something is changed: lines
// that are neither headers nor key=value lines, and every line end, are kept.
class KZIniDocument
{
public:
  static KZIniDocument Parse(const std::string& text);

  // The value of the first matching key of the first matching section.
  bool Get(const std::string& section, const std::string& key, std::string* value) const;
  // False when the section, key or value would change the file's structure.
  bool Set(const std::string& section, const std::string& key, const std::string& value);
  bool RemoveKey(const std::string& section, const std::string& key);
  bool RemoveSection(const std::string& section);
  std::string Serialize() const;

  static bool ValidSection(const std::string& section);
  static bool ValidKey(const std::string& key);
  static bool ValidValue(const std::string& value);

private:
  struct Line
  {
    std::string text;     // the line as it stands, without its line end
    std::string section;  // for header lines: the name; else the section it belongs to
    std::string key;      // for key lines
    std::string value;
    bool cr = false;  // ended in CR LF
    enum Kind { kOther, kHeader, kKey } kind = kOther;
  };
  int FindSection(const std::string& section) const;
  int FindKey(int headerIndex, const std::string& key) const;
  int SectionEnd(int headerIndex) const;
  Line NewLine() const;
  std::vector<Line> mLines;
  bool mCRLF = false;  // line end of added lines
  bool mTrailingNewline = true;
};
