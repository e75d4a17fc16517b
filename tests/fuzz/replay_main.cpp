// Runs every kept input of a fuzz target (files or folders given) through
// its entry point once; fails on an unreadable input, crashes on a bug.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hexinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
  namespace fs = std::filesystem;
  int runs = 0;
  for (int i = 1; i < argc; ++i)
  {
    std::vector<fs::path> files;
    if (fs::is_directory(argv[i]))
    {
      for (auto& e : fs::recursive_directory_iterator(argv[i]))
        if (e.is_regular_file()) files.push_back(e.path());
    }
    else
      files.push_back(argv[i]);
    for (const fs::path& f : files)
    {
      std::string bytes;
      if (!KZReadFuzzInput(f.string(), &bytes))
      {
        std::fprintf(stderr, "cannot read %s\n", f.c_str());
        return 1;
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++runs;
    }
  }
  std::printf("%d inputs\n", runs);
  return runs > 0 ? 0 : 1;
}
