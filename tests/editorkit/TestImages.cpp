/*
 * Creates unique temporary folders and writes test PNGs into them, each image built in a memory
 * bitmap from filled rectangles and saved with LICE_WritePNG.
 */
#include "TestImages.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& tag)
{
  static std::atomic<int> counter{0};
  // The process id and a per-process counter keep folders apart across parallel test processes and
  // several folders in one run; any leftover of the same name is removed first.
  fs::path p = fs::temp_directory_path() /
               ("kz_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
  fs::remove_all(p);
  fs::create_directories(p);
  mPath = p.string();
}

TempFolder::~TempFolder()
{
  // The error_code overload keeps cleanup from throwing inside a destructor.
  std::error_code ec;
  fs::remove_all(mPath, ec);
}

bool WriteFrameCodedStrip(const std::string& path, int w, int frameH, int nFrames)
{
  LICE_MemBitmap b(w, frameH * nFrames);
  // Frame k fills rows (k-1)*frameH up to k*frameH, so with frameH 10, frame 3 starts at row 20.
  for (int k = 1; k <= nFrames; ++k) LICE_FillRect(&b, 0, (k - 1) * frameH, w, frameH, FrameColor(k), 1.f, 0);
  return LICE_WritePNG(path.c_str(), &b);
}

bool WriteRowCodedImage(const std::string& path, int w, int h)
{
  LICE_MemBitmap b(w, h);
  for (int y = 0; y < h; ++y) LICE_FillRect(&b, 0, y, w, 1, LICE_RGBA((unsigned)y, 0, 0, 255), 1.f, 0);
  return LICE_WritePNG(path.c_str(), &b);
}

bool WriteSolidImage(const std::string& path, int w, int h, LICE_pixel color)
{
  LICE_MemBitmap b(w, h);
  LICE_FillRect(&b, 0, 0, w, h, color, 1.f, 0);
  return LICE_WritePNG(path.c_str(), &b);
}
