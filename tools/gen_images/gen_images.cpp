// gen_images <set> <outdir> [file...]
//
// Draws the images of one set into outdir: the files named, or all of the
// set's files when none is named. Fails (exit 1) when a named file is not
// part of the set or cannot be written.
//
// Adding a set:
//  1. Write tools/gen_images/<set>.cpp with a function void Draw(gen::Output&)
//     that draws each image on a gen::Canvas (draw.h: cairo, FreeType faces,
//     film strips) and calls out.Write("name.png", canvas) for each; skip the
//     costly ones when !out.Wanted("name.png").
//  2. Register it at file scope: GEN_IMAGE_SET("<set>", Draw);
//     (the CMakeLists picks up every *.cpp here; this file needs no change).
//  3. Where the images are used: kz_generated_images(<set> VAR FILES a.png b.png)
//     then kz_add_bundle(... RESOURCES ${VAR}).
// Draw deterministically: no clocks, no random seeds from the environment.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "draw.h"

// Fontconfig and cairo keep caches for the process' life; a sanitizer build
// of the tool must not fail the build over them.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
  return "detect_leaks=0";
}

int main(int argc, char** argv)
{
  if (argc < 3)
  {
    std::fprintf(stderr, "usage: gen_images <set> <outdir> [file...]\nsets:");
    for (const auto& s : gen::Sets()) std::fprintf(stderr, " %s", s.first.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::string set = argv[1];
  gen::SetFunction draw = nullptr;
  for (const auto& s : gen::Sets())
    if (s.first == set) draw = s.second;
  if (!draw)
  {
    std::fprintf(stderr, "gen_images: no image set \"%s\"\n", set.c_str());
    return 1;
  }
  gen::Output out(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  try
  {
    draw(out);
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "gen_images %s: %s\n", set.c_str(), e.what());
    return 1;
  }
  bool ok = !out.Failed();
  for (const auto& f : out.Missing())
  {
    std::fprintf(stderr, "gen_images %s: no image %s in this set\n", set.c_str(), f.c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
