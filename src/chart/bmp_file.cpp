/*
 * Writes a picture as an uncompressed 24-bit BMP file, taking its pixels row by row from a
 * callback. Sizes are checked before the file is touched; then the header and blocks of rows go
 * through the atomic writer, and the result is a failure text, empty on success.
 */
#include "chart/bmp_file.h"

#include <algorithm>
#include <cerrno>

#include "common/atomic_file.h"

namespace vorn {
namespace {

// Stores the low byte first, as BMP requires: 0x1234 becomes 34 12. The vector must already reach
// past the last byte written.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = v & 0xFF;
  out[at + 1] = (v >> 8) & 0xFF;
}
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF;
}

}  // namespace

std::vector<std::uint8_t> BmpHeader24(int width, int height) {
  std::vector<std::uint8_t> h(kBmpHeaderSize, 0);
  // Computed in 64 bits; the later casts to 32 bits lose nothing only because WriteBmp24 has
  // checked the total size.
  const std::uint64_t pixels = BmpRowStride(width) * static_cast<std::uint64_t>(height);
  h[0] = 'B';
  h[1] = 'M';
  Put32(h, 2, static_cast<std::uint32_t>(kBmpHeaderSize + pixels));
  // two reserved words stay 0
  Put32(h, 10, kBmpHeaderSize);
  Put32(h, 14, 40);
  Put32(h, 18, static_cast<std::uint32_t>(width));
  Put32(h, 22, static_cast<std::uint32_t>(height));  // positive: rows run bottom-up
  Put16(h, 26, 1);                                    // planes
  Put16(h, 28, 24);                                   // bits per pixel
  Put32(h, 30, 0);                                    // uncompressed
  Put32(h, 34, static_cast<std::uint32_t>(pixels));
  // The unit is pixels per metre: 96 / 0.0254 is about 3780.
  Put32(h, 38, 3780);  // 96 pixels per inch, the logical screen resolution
  Put32(h, 42, 3780);
  // colours used and important colours: 0 (no colour table)
  return h;
}

std::string WriteBmp24(const std::string& path, int width, int height, const BmpRowSource& row) {
  if (width <= 0 || height <= 0 || path.empty()) return "保存失败：没有可保存的图像或文件名";
  const std::uint64_t stride = BmpRowStride(width);
  if (kBmpHeaderSize + stride * static_cast<std::uint64_t>(height) > 0xFFFFFFFFull)
    return "保存失败：" + path + "\n图像超过 BMP 文件的 4 GiB 上限";  // 32-bit size fields

  const auto fill = [&](int fd) {
    const std::vector<std::uint8_t> header = BmpHeader24(width, height);
    if (!WriteAllToFd(fd, header.data(), header.size())) return false;
    // Rows are gathered into blocks of about 256 KiB to keep the number of writes small.
    const std::size_t rows_per_block =
        std::max<std::size_t>(1, (256u * 1024u) / static_cast<std::size_t>(stride));
    std::vector<std::uint8_t> block;
    // A stride of 3000 bytes gives 87 rows per block; a row longer than a block still gets a block
    // of its own.
    block.reserve(rows_per_block * stride);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(stride), 0);
    for (int y = height - 1; y >= 0; --y) {
      // Clearing first keeps padding bytes that the callback leaves alone at zero, not at the
      // previous row's values.
      std::fill(line.begin(), line.end(), 0);
      row(y, line.data());
      block.insert(block.end(), line.begin(), line.end());
      // Row 0 comes last, so it also flushes a block that is only partly filled.
      if (block.size() >= rows_per_block * stride || y == 0) {
        if (!WriteAllToFd(fd, block.data(), block.size())) return false;
        block.clear();
      }
    }
    return true;
  };
  SaveResult result;
  if (WriteFileAtomically(path, fill, &result)) return {};
  if (result.failure.error == EISDIR) return "保存失败：" + path + "\n已有同名的文件夹";
  return "保存失败：" + path + "\n" + SaveFailureText(result.failure);
}

}  // namespace vorn
