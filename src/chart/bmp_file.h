#pragma once
// The chart's bitmap file: an uncompressed 24-bit BMP ("BM" file header, 40-byte information
// header, no colour table, bottom-up rows padded to 4 bytes), saved so that a failed save never
// leaves half a file where a good one was.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn {

constexpr int kBmpHeaderSize = 14 + 40;

// Bytes of one pixel row in the file.
inline std::uint64_t BmpRowStride(int width) {
  return (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
}

// The 54 header bytes of a width x height 24-bit BMP.
std::vector<std::uint8_t> BmpHeader24(int width, int height);

// Fills `bgr` with 3 * width bytes: blue, green, red of each pixel of row y (0 is the top row).
using BmpRowSource = std::function<void(int y, std::uint8_t* bgr)>;

// Writes the file through the safe save. Returns the empty text on success, otherwise
// "保存失败：PATH", a line break and the cause ("磁盘空间不足", "文件是只读的", ...); on failure
// the target is as it was before.
std::string WriteBmp24(const std::string& path, int width, int height, const BmpRowSource& row);

}  // namespace vorn
