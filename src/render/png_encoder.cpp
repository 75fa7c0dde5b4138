#include "render/png_encoder.h"

#include <zlib.h>

#include <QBuffer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common/thread_pool.h"

namespace vorn {

namespace {

constexpr int kChannels = 3;
// A band is deflated on its own, primed with the window of filtered bytes before it, so that
// cutting the stream costs a few bytes per band and no compression.
constexpr std::size_t kBandBytes = 256 * 1024;
constexpr std::size_t kWindowBytes = 32 * 1024;
constexpr std::size_t kIdatBytes = 1 << 20;

void Put32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void PutChunk(std::string& out, const char* type, const char* data, std::size_t size) {
  Put32(out, static_cast<std::uint32_t>(size));
  const std::size_t at = out.size();
  out.append(type, 4);
  out.append(data, size);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data() + at),
                          static_cast<uInt>(size + 4));
  Put32(out, static_cast<std::uint32_t>(crc));
}

// Row `y` as R, G, B bytes.
void RowBytes(const QImage& image, int y, std::uint8_t* out) {
  const int w = image.width();
  if (image.format() == QImage::Format_RGB888) {
    std::copy_n(image.constScanLine(y), static_cast<std::size_t>(w) * kChannels, out);
    return;
  }
  const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
  for (int x = 0; x < w; ++x) {
    out[0] = static_cast<std::uint8_t>(qRed(px[x]));
    out[1] = static_cast<std::uint8_t>(qGreen(px[x]));
    out[2] = static_cast<std::uint8_t>(qBlue(px[x]));
    out += kChannels;
  }
}

std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Row `row` filtered by `type` into `out` (n bytes); the sum of its bytes read as signed, in
// magnitude. `above` is null for the first row.
template <int kType>
std::uint64_t Filtered(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::uint8_t* out) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= kChannels ? row[i - kChannels] : 0;
    const int b = above ? above[i] : 0;
    int predicted = 0;
    if constexpr (kType == 1) predicted = a;
    if constexpr (kType == 2) predicted = b;
    if constexpr (kType == 3) predicted = (a + b) / 2;
    if constexpr (kType == 4) predicted = Paeth(a, b, above && i >= kChannels ? above[i - kChannels] : 0);
    const auto f = static_cast<std::uint8_t>(row[i] - predicted);
    out[i] = f;
    sum += static_cast<std::uint64_t>(f < 128 ? f : 256 - f);
  }
  return sum;
}

// The filter byte and the filtered row into `out` (1 + n bytes): of the five filters the one
// whose bytes, read as signed, sum smallest in magnitude (ties to the lower type), the usual
// choice of PNG writers.
void FilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::uint8_t* out,
               std::vector<std::uint8_t>& trial) {
  using Filter = std::uint64_t (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*);
  static constexpr Filter kFilters[5] = {Filtered<0>, Filtered<1>, Filtered<2>, Filtered<3>, Filtered<4>};
  trial.resize(n);
  out[0] = 0;
  std::uint64_t best = kFilters[0](row, above, n, out + 1);
  for (std::uint8_t type = 1; type < 5 && best > 0; ++type) {
    const std::uint64_t sum = kFilters[type](row, above, n, trial.data());
    if (sum < best) {
      best = sum;
      out[0] = type;
      std::copy(trial.begin(), trial.end(), out + 1);
    }
  }
}

}  // namespace

QByteArray EncodePng(const QImage& image) {
  if (image.isNull()) return {};
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_RGB888) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
    return bytes;
  }
  try {
    const auto w = static_cast<std::size_t>(image.width());
    const auto h = static_cast<std::size_t>(image.height());
    const std::size_t n = w * kChannels;
    const std::size_t line = n + 1;
    // Rows are filtered side by side; each needs its own pixels and the row above.
    std::vector<std::uint8_t> filtered(line * h);
    const std::size_t rows_per_band = std::max<std::size_t>(1, kBandBytes / line);
    ParallelFor(h, rows_per_band, [&](std::size_t begin, std::size_t end, std::size_t) {
      std::vector<std::uint8_t> row(n), above(n), trial;
      if (begin > 0) RowBytes(image, static_cast<int>(begin - 1), above.data());
      for (std::size_t y = begin; y < end; ++y) {
        RowBytes(image, static_cast<int>(y), row.data());
        FilterRow(row.data(), y > 0 ? above.data() : nullptr, n, filtered.data() + y * line, trial);
        row.swap(above);
      }
    });

    // The same bands deflated side by side; each but the last ends on a byte boundary without
    // ending the stream, so they join into one.
    const std::size_t bands = ChunkCount(h, rows_per_band);
    std::vector<std::string> packed(bands);
    std::vector<uLong> adlers(bands);
    std::vector<char> failed(bands, 0);
    ParallelFor(bands, 1, [&](std::size_t band, std::size_t, std::size_t) {
      const std::size_t from = band * rows_per_band * line;
      const std::size_t to = std::min(filtered.size(), from + rows_per_band * line);
      const Bytef* in = filtered.data() + from;
      const auto size = static_cast<uInt>(to - from);
      adlers[band] = adler32(adler32(0L, Z_NULL, 0), in, size);
      z_stream z{};
      if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        failed[band] = 1;
        return;
      }
      const std::size_t window = std::min(kWindowBytes, from);
      if (window > 0) deflateSetDictionary(&z, filtered.data() + from - window, static_cast<uInt>(window));
      std::string& out = packed[band];
      out.resize(deflateBound(&z, size) + 16);
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = size;
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const bool last = band + 1 == bands;
      const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
      if ((last && rc != Z_STREAM_END) || (!last && (rc != Z_OK || z.avail_in != 0))) failed[band] = 1;
      out.resize(out.size() - z.avail_out);
      deflateEnd(&z);
    });
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return {};

    std::string stream = "\x78\x9c";
    uLong adler = adler32(0L, Z_NULL, 0);
    for (std::size_t band = 0; band < bands; ++band) {
      stream += packed[band];
      const std::size_t from = band * rows_per_band * line;
      const std::size_t to = std::min(filtered.size(), from + rows_per_band * line);
      adler = adler32_combine(adler, adlers[band], static_cast<z_off_t>(to - from));
      std::string().swap(packed[band]);
    }
    Put32(stream, static_cast<std::uint32_t>(adler));

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Put32(header, static_cast<std::uint32_t>(w));
    Put32(header, static_cast<std::uint32_t>(h));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header.data(), header.size());
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
      std::string phys;
      Put32(phys, static_cast<std::uint32_t>(std::max(0, image.dotsPerMeterX())));
      Put32(phys, static_cast<std::uint32_t>(std::max(0, image.dotsPerMeterY())));
      phys.push_back('\x01');  // per metre
      PutChunk(png, "pHYs", phys.data(), phys.size());
    }
    for (std::size_t at = 0; at < stream.size(); at += kIdatBytes)
      PutChunk(png, "IDAT", stream.data() + at, std::min(kIdatBytes, stream.size() - at));
    PutChunk(png, "IEND", "", 0);
    return QByteArray(png.data(), static_cast<qsizetype>(png.size()));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace vorn
