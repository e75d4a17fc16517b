#pragma once
// Kept fuzz inputs are text: a file ending in ".hex" holds the bytes as hex
// digits (blanks and line ends ignored, "#" starts a comment to the line's
// end); any other file is taken byte for byte.

#include <fstream>
#include <sstream>
#include <string>

inline bool KZDecodeHex(const std::string& text, std::string* bytes)
{
  bytes->clear();
  int high = -1;
  bool comment = false;
  for (char c : text)
  {
    if (comment)
    {
      comment = c != '\n';
      continue;
    }
    if (c == '#')
    {
      comment = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    if (high < 0)
      high = v;
    else
    {
      bytes->push_back((char)(high * 16 + v));
      high = -1;
    }
  }
  return high < 0;
}

inline bool KZReadFuzzInput(const std::string& path, std::string* bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bool hex = path.size() > 4 && path.compare(path.size() - 4, 4, ".hex") == 0;
  if (!hex)
  {
    *bytes = s.str();
    return true;
  }
  return KZDecodeHex(s.str(), bytes);
}
