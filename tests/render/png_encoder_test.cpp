// The report's PNG pictures: every pixel and the resolution come back through an independent
// decoder (Qt's), whatever the size, the content or the number of threads.

#include "render/png_encoder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <string>

#include "common/thread_pool.h"

namespace vorn {
namespace {

// splitmix64, for pixels that no filter predicts.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

enum class Content { kFlat, kGradient, kNoise, kChart };

QImage Make(int w, int h, Content content, QImage::Format format) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      QRgb c = qRgb(255, 255, 255);
      switch (content) {
        case Content::kFlat: c = qRgb(12, 200, 77); break;
        case Content::kGradient: c = qRgb(x % 256, y % 256, (x * 3 + y * 7) % 256); break;
        case Content::kNoise: {
          const std::uint64_t r = Mix(static_cast<std::uint64_t>(y) * 100003u + static_cast<std::uint64_t>(x));
          c = qRgb(static_cast<int>(r & 255), static_cast<int>((r >> 8) & 255), static_cast<int>((r >> 16) & 255));
          break;
        }
        case Content::kChart:
          // White with bars, grid lines and a blended edge, as a histogram at print resolution.
          if (y % 97 == 0 || x % 151 == 0) c = qRgb(200, 200, 200);
          if (x > w / 4 && x < w / 2 && y > h / 3) c = qRgb(70, 110, 180);
          if (x == w / 2) c = qRgb(140, 170, 215);
          break;
      }
      image.setPixel(x, y, c);
    }
  }
  image.setDotsPerMeterX(11811);  // 300 dpi
  image.setDotsPerMeterY(11811);
  return format == QImage::Format_RGB32 ? image : image.convertToFormat(format);
}

void ExpectSamePixels(const QImage& drawn, const QByteArray& png) {
  QImage back;
  ASSERT_TRUE(back.loadFromData(png, "PNG"));
  ASSERT_EQ(back.size(), drawn.size());
  EXPECT_EQ(back.dotsPerMeterX(), drawn.dotsPerMeterX());
  EXPECT_EQ(back.dotsPerMeterY(), drawn.dotsPerMeterY());
  const QImage a = drawn.convertToFormat(QImage::Format_RGB32), b = back.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
}

TEST(PngEncoder, EveryPixelAndTheResolutionReadBack) {
  struct Case {
    const char* name;
    int w, h;
    Content content;
    QImage::Format format;
  } cases[] = {
      {"one pixel", 1, 1, Content::kNoise, QImage::Format_RGB32},
      {"one row", 300, 1, Content::kGradient, QImage::Format_RGB32},
      {"one column", 1, 300, Content::kGradient, QImage::Format_RGB888},
      {"flat", 64, 64, Content::kFlat, QImage::Format_RGB32},
      // Bands of about 256 KiB: several of them, the last one short.
      {"noise over several bands", 1000, 301, Content::kNoise, QImage::Format_RGB32},
      {"gradient over several bands", 777, 500, Content::kGradient, QImage::Format_RGB888},
      {"a chart at print size", 1875, 1203, Content::kChart, QImage::Format_RGB32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = Make(c.w, c.h, c.content, c.format);
    ExpectSamePixels(image, EncodePng(image));
  }
}

TEST(PngEncoder, TheBytesDoNotDependOnTheThreadCount) {
  const QImage image = Make(1200, 700, Content::kChart, QImage::Format_RGB32);
  SetThreadCount(1);
  const QByteArray one = EncodePng(image);
  SetThreadCount(8);
  const QByteArray eight = EncodePng(image);
  SetThreadCount(0);
  ASSERT_FALSE(one.isEmpty());
  EXPECT_EQ(one, eight);
  // Flat areas are what a chart is made of: they must pack to a small part of the pixels.
  EXPECT_LT(one.size(), 1200 * 700 * 3 / 20);
}

TEST(PngEncoder, ImagesWithTransparencyAndNullImages) {
  QImage clear(40, 30, QImage::Format_ARGB32);
  clear.fill(qRgba(10, 20, 30, 100));
  const QByteArray png = EncodePng(clear);
  QImage back;
  ASSERT_TRUE(back.loadFromData(png, "PNG"));
  EXPECT_TRUE(back.hasAlphaChannel()) << "transparency is kept";
  EXPECT_EQ(qAlpha(back.pixel(5, 5)), 100);
  EXPECT_TRUE(EncodePng(QImage()).isEmpty());
}

}  // namespace
}  // namespace vorn
