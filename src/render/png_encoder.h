#pragma once
// The report's pictures as PNG files. A histogram drawn at 300 dpi is several megabytes of
// pixels, and packing it through the image library took longer than writing the rest of the
// report; here its rows are filtered and deflated in bands on the core's threads, and the
// bands join into one ordinary zlib stream. The bands are cut by rows, never by the number of
// threads, so the bytes are the same on any machine.

#include <QByteArray>
#include <QImage>

namespace vorn {

// `image` as an 8-bit RGB PNG with its resolution, when it is opaque (an RGB32 or RGB888
// image, as the report draws them); any other image goes through the image library. An
// empty array when the image is null or memory runs out.
QByteArray EncodePng(const QImage& image);

}  // namespace vorn
