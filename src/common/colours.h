#pragma once
// Colour values are 0x00BBGGRR (red in the low byte); kDefaultColour means "the grid's own".

#include <cstdint>

namespace vorn {

using Colour = std::uint32_t;

constexpr Colour kDefaultColour = 0xFF000000u;
constexpr Colour kLightYellow = 0xE0FFFFu;  // ordinary cells of every grid
constexpr Colour kDarkRed = 128u;           // marks of grading and item analysis
constexpr Colour kRed = 255u;               // invalid input
constexpr Colour kWhite = 0xFFFFFFu;
constexpr Colour kBlack = 0x000000u;

constexpr Colour Rgb(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr unsigned RedOf(Colour c) { return c & 0xFFu; }
constexpr unsigned GreenOf(Colour c) { return (c >> 8) & 0xFFu; }
constexpr unsigned BlueOf(Colour c) { return (c >> 16) & 0xFFu; }

}  // namespace vorn
