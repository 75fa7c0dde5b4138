#pragma once
// Colours of grid cells, chart bars and report pictures: red, green and blue of 0..255, or the
// grid's own colour (kDefaultColour), which a view replaces with its default cell's colour.

#include <cstdint>

namespace vorn {

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool grid_default = false;  // no colour of its own; red, green and blue are 0

  friend constexpr bool operator==(const Colour&, const Colour&) = default;
  // One number per distinct colour, for hashing.
  constexpr std::uint32_t Key() const {
    return grid_default ? 0x1000000u : (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
  }
};

// Channels outside 0..255 keep their low eight bits.
constexpr Colour Rgb(unsigned r, unsigned g, unsigned b) {
  return Colour{static_cast<std::uint8_t>(r & 0xFFu), static_cast<std::uint8_t>(g & 0xFFu),
                static_cast<std::uint8_t>(b & 0xFFu), false};
}
constexpr unsigned RedOf(Colour c) { return c.red; }
constexpr unsigned GreenOf(Colour c) { return c.green; }
constexpr unsigned BlueOf(Colour c) { return c.blue; }

constexpr Colour kDefaultColour{0, 0, 0, true};
constexpr Colour kLightYellow = Rgb(255, 255, 224);  // ordinary cells of every grid
constexpr Colour kDarkRed = Rgb(128, 0, 0);          // marks of grading and item analysis
constexpr Colour kRed = Rgb(255, 0, 0);              // invalid input
constexpr Colour kWhite = Rgb(255, 255, 255);
constexpr Colour kBlack = Rgb(0, 0, 0);
// An answer or score that cannot be right, while it is typed: dark text stays readable on it.
constexpr Colour kLightRed = Rgb(255, 199, 206);
// The text of an objective answer that earned part of its item's score.
constexpr Colour kDarkOrange = Rgb(190, 80, 0);
// An objective item whose key looks wrong on 客观题统计.
constexpr Colour kLightOrange = Rgb(255, 224, 178);

}  // namespace vorn
