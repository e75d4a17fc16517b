#pragma once
// The metric tables of the two bitmap fonts (layout in ADFont.h). The image
// generator draws the strips from the same tables, so glyph cells and
// drawing always agree.

#include <array>
#include <cstdint>

namespace adfont
{

constexpr std::array<uint8_t, 128> MakeTable(std::initializer_list<uint8_t> widths, uint8_t top, uint8_t bottom,
                                             uint8_t space)
{
  std::array<uint8_t, 128> t{};
  int i = 0;
  for (uint8_t w : widths) t[i++] = w;
  t[94] = top;
  t[95] = bottom;
  t[96] = space;
  return t;
}

constexpr int StripWidth(const std::array<uint8_t, 128>& t)
{
  int sum = 0;
  for (int i = 0; i < 94; ++i) sum += t[i];
  return sum;
}

// clang-format off
constexpr std::array<uint8_t, 128> kBmMini6 = MakeTable({
  2, 4, 6, 6, 8, 6, 2, 3, 3, 4, 4, 3, 4, 2, 4,                                     // ! .. /
  5, 5, 5, 5, 5, 5, 5, 5, 5, 5,                                                    // 0 .. 9
  2, 2, 4, 4, 4, 5, 6,                                                             // : .. @
  5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 6, 5, 5, 5, 5, 5, 5, 6, 5, 5, 6, 5, 5, 5,    // A .. Z
  3, 4, 3, 4, 5, 4,                                                                // [ .. `
  5, 5, 5, 5, 5, 4, 5, 5, 2, 3, 5, 2, 6, 5, 5, 5, 5, 5, 5, 4, 5, 5, 6, 5, 5, 5,    // a .. z
  4, 2, 4, 5},                                                                     // { .. ~
  0, 8, 3);

constexpr std::array<uint8_t, 128> kArial10 = MakeTable({
  2, 4, 6, 6, 10, 7, 2, 4, 4, 4, 6, 3, 4, 3, 3,
  6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
  3, 3, 6, 6, 6, 6, 11,
  8, 7, 7, 7, 6, 6, 8, 7, 2, 5, 7, 6, 8, 7, 8, 6, 8, 7, 7, 6, 7, 8, 10, 7, 8, 7,
  3, 3, 3, 5, 6, 4,
  6, 6, 6, 6, 6, 4, 6, 6, 2, 2, 5, 2, 8, 6, 6, 6, 6, 4, 6, 3, 6, 6, 10, 6, 6, 6,
  4, 2, 4, 6},
  0, 14, 3);
// clang-format on

static_assert(StripWidth(kBmMini6) == 430);
static_assert(StripWidth(kArial10) == 531);

constexpr int kBmMini6Height = 8;
constexpr int kArial10Height = 14;

}  // namespace adfont
