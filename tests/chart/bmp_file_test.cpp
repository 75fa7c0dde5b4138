// The BMP file writer: header fields, row order and padding, and saves that fail part-way.

#include "chart/bmp_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chart/bar_chart.h"
#include "support/test_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Calls BmpHeader24 and WriteBmp24 directly and judges them by the bytes produced, the returned
// message (empty on success) and what is left in the folder. The fixture gives each test a fresh
// folder, and Gradient fills rows with values that encode their position, so a swapped row or
// channel shows up. U32 and U16 decode little-endian fields without bounds checks, so callers
// check the size first.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened before the shift: as a promoted int, a value of 0x80 or more would be
  // shifted into the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Stream-buffer iterators skip no whitespace, so every byte is kept; a file that cannot be
  // opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BmpFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing::FreshTestFolder("vorn-bmp"); }
  void TearDown() override { fs::remove_all(dir); }
  // Pixel (x, y) has blue x, green y, red 200.
  static void Gradient(int y, std::uint8_t* bgr, int width) {
    // Only the first 3 * width bytes are written, so `width` must match the picture's, and any
    // padding after them is left to the writer.
    for (int x = 0; x < width; ++x) {
      bgr[3 * x] = std::uint8_t(x);
      bgr[3 * x + 1] = std::uint8_t(y);
      bgr[3 * x + 2] = 200;
    }
  }
  std::size_t EntriesInDir() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
  fs::path dir;
};

TEST_F(BmpFileTest, HeaderFields) {
  struct Case {
    int width, height;
    std::uint32_t stride;
  };
  // The stride is 3 * width rounded up to a multiple of 4: width 5 gives 15, hence 16; 680 gives
  // 2040, which needs no padding.
  for (Case c : std::vector<Case>{{1, 1, 4}, {3, 2, 12}, {5, 7, 16}, {561, 591, 1684}, {680, 3, 2040}}) {
    const std::vector<std::uint8_t> h = BmpHeader24(c.width, c.height);
    ASSERT_EQ(h.size(), 54u);
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    EXPECT_EQ(U32(h, 2), 54 + c.stride * c.height) << c.width;
    EXPECT_EQ(U32(h, 6), 0u);   // reserved words
    EXPECT_EQ(U32(h, 10), 54u);  // pixels right after the headers: no colour table
    EXPECT_EQ(U32(h, 14), 40u);
    EXPECT_EQ(U32(h, 18), std::uint32_t(c.width));
    EXPECT_EQ(U32(h, 22), std::uint32_t(c.height));
    EXPECT_EQ(U16(h, 26), 1);
    EXPECT_EQ(U16(h, 28), 24);
    EXPECT_EQ(U32(h, 30), 0u);  // uncompressed
    EXPECT_EQ(U32(h, 34), c.stride * c.height);
    EXPECT_EQ(U32(h, 46), 0u);
    EXPECT_EQ(BmpRowStride(c.width), c.stride);
  }
}

TEST_F(BmpFileTest, RowsRunBottomUpWithZeroPadding) {
  const fs::path p = dir / "g.bmp";
  ASSERT_EQ(WriteBmp24(p.string(), 3, 2, [](int y, std::uint8_t* bgr) { Gradient(y, bgr, 3); }), "");
  const std::vector<std::uint8_t> b = ReadFile(p);
  // Three pixels take 9 bytes, padded to 12, so two rows after the header make 78 bytes.
  ASSERT_EQ(b.size(), 54u + 2 * 12);
  // The first row in the file is the bottom row (y = 1).
  const std::vector<std::uint8_t> expected = {0, 1, 200, 1, 1, 200, 2, 1, 200, 0, 0, 0,
                                              0, 0, 200, 1, 0, 200, 2, 0, 200, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 54, b.end()), expected);
  EXPECT_EQ(EntriesInDir(), 1u);  // no temporary file left behind
}

TEST_F(BmpFileTest, CreateFailuresLeaveNothing) {
  const auto row = [](int y, std::uint8_t* bgr) { Gradient(y, bgr, 2); };
  const std::string missing = (dir / "missing" / "a.bmp").string();
  EXPECT_EQ(WriteBmp24(missing, 2, 2, row), "保存失败：" + missing + "\n文件夹不存在");
  // The target is a folder: it cannot be replaced by the file.
  fs::create_directories(dir / "taken.bmp");
  const std::string taken = (dir / "taken.bmp").string();
  EXPECT_EQ(WriteBmp24(taken, 2, 2, row), "保存失败：" + taken + "\n已有同名的文件夹");
  EXPECT_TRUE(fs::is_directory(dir / "taken.bmp"));
  // The one entry is the folder made above, so neither failed save left a file, and the "missing"
  // folder was not created.
  EXPECT_EQ(EntriesInDir(), 1u);
  EXPECT_EQ(WriteBmp24("", 2, 2, row), "保存失败：没有可保存的图像或文件名");
}

TEST_F(BmpFileTest, AReadOnlyPictureIsNotReplaced) {
  const fs::path p = dir / "kept.bmp";
  { std::ofstream(p) << "the previous picture"; }
  // The folder itself stays writable, so a rename over the file would still be possible; the
  // message and the unchanged size show that none happened.
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string result = WriteBmp24(p.string(), 2, 2, [](int y, std::uint8_t* bgr) { Gradient(y, bgr, 2); });
  EXPECT_EQ(result, "保存失败：" + p.string() + "\n文件是只读的");
  EXPECT_EQ(fs::file_size(p), std::string("the previous picture").size());
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(BmpFileTest, AFailedWriteKeepsTheOldFile) {
  const fs::path p = dir / "old.bmp";
  {
    std::ofstream(p) << "the previous picture";
  }
  // A file size limit makes the write fail after a few bytes, as a full disk would.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit drops, so it can be raised again without privileges. The picture needs 54
  // + 300 * 100 = 30054 bytes, far above 100.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string result = WriteBmp24(p.string(), 100, 100, [](int y, std::uint8_t* bgr) { Gradient(y, bgr, 100); });
  // The limit and the handler are process-wide, so both are put back before the checks below.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(result, "保存失败：" + p.string() + "\n文件超过大小限制");
  std::ifstream in(p);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "the previous picture");
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(BmpFileTest, OverwritesAnExistingFileWithUsualPermissions) {
  const fs::path p = dir / "x.bmp";
  { std::ofstream(p) << "old"; }
  ASSERT_EQ(WriteBmp24(p.string(), 1, 1, [](int, std::uint8_t* bgr) { bgr[0] = bgr[1] = bgr[2] = 7; }), "");
  EXPECT_EQ(fs::file_size(p), 58u);
  // umask can only be read by setting it, so the next line restores the old value at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022 this expects 0644; a file left with a private temporary file's 0600 would
  // fail.
  EXPECT_EQ(static_cast<mode_t>(fs::status(p).permissions()) & 0777, 0666 & ~mask);
}

}  // namespace
}  // namespace vorn
