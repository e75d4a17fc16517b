#pragma once
// Images made by the tests themselves, written into a temporary resource
// folder.
//
// Frame-coded film strips: frame k (counted from 1) is filled with
// FrameColor(k), whose red channel is k, so a pixel read back from the
// editor tells which frame was drawn there (red 0 never occurs in a strip).

#include <string>

#include "lice/lice.h"

inline LICE_pixel FrameColor(int k)
{
  return LICE_RGBA((unsigned)k, 255u - (unsigned)k, 0x40, 255);
}

// A temporary folder removed with the object.
class TempFolder
{
public:
  explicit TempFolder(const std::string& tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return mPath; }
  std::string File(const std::string& name) const { return mPath + "/" + name; }

private:
  std::string mPath;
};

// nFrames frames of w x frameH pixels, stacked vertically.
bool WriteFrameCodedStrip(const std::string& path, int w, int frameH, int nFrames);
// Row y of the image has red = y (for checking which rows a frame starts at).
bool WriteRowCodedImage(const std::string& path, int w, int h);
bool WriteSolidImage(const std::string& path, int w, int h, LICE_pixel color);
