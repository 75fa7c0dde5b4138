/*
 * Turns the drawing steps of a BarChart into QPainter calls, for images, for the surface a chart
 * control keeps, and for its tooltip. PaintChart is the common path: LayoutChart sends fills and
 * texts to a PainterCanvas, which draws them under the painter's current transform. RenderChart
 * and QtChartSurface choose that transform with ChartImageScale and size their images with
 * ChartImageSize, so the size limits apply to both. InstallChartRenderer has to run before
 * PaintChartWindow can show anything, since it registers the factory that makes the surfaces.
 */
#include "render/chart_painter.h"

#include <QFontDatabase>
#include <QPainterPath>
#include <QPolygon>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "chart/bmp_file.h"

namespace vorn {
namespace {

QRect ToQRect(const ChartRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

class PainterCanvas : public ChartCanvas {
 public:
  explicit PainterCanvas(QPainter& painter) : p_(painter) {}
  void Fill(const ChartRect& rect, Colour colour) override {
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    // The size on the device decides the path. With a horizontal scale of 0.4 a line one unit wide
    // covers 0.4 device pixels and takes the path below; at scale 1 or more the plain fill is
    // enough.
    const QRectF device = p_.deviceTransform().mapRect(QRectF(ToQRect(rect)));
    if (device.width() >= 1 && device.height() >= 1) {
      p_.fillRect(ToQRect(rect), ToQColor(colour));
      return;
    }
    // A drawing narrowed below one device pixel per logical pixel would lose its frame and
    // grid lines between pixel centres: thin fills keep at least one device pixel.
    QRectF snapped = device;
    // Widens to the whole device pixel that holds the centre, so the line keeps its place to
    // within a pixel.
    if (snapped.width() < 1) snapped = QRectF(std::floor(device.center().x()), snapped.top(), 1, snapped.height());
    if (snapped.height() < 1) snapped = QRectF(snapped.left(), std::floor(device.center().y()), snapped.width(), 1);
    const qreal ratio = p_.device() ? p_.device()->devicePixelRatio() : 1;
    p_.save();
    // `snapped` is already in device pixels, but the painter still applies the device's pixel
    // ratio after the world transform. Scaling by 1/ratio cancels that, so the rectangle is not
    // enlarged twice.
    p_.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    p_.fillRect(snapped, ToQColor(colour));
    p_.restore();
  }
  void Text(const ChartText& text) override { DrawChartText(p_, text); }

  // Static, so that PaintChartTooltip can draw its lines without making a canvas.
  static void DrawChartText(QPainter& p, const ChartText& text) {
    if (text.text.empty() || text.box.Width() <= 0 || text.box.Height() <= 0) return;
    p.save();
    const QRect box = ToQRect(text.box);
    // Intersecting keeps a clip the caller has set; replacing it would let text paint outside the
    // caller's region.
    p.setClipRect(box, Qt::IntersectClip);
    p.setFont(ChartQFont(text.font));
    p.setPen(ToQColor(text.colour));
    p.setBackgroundMode(Qt::TransparentMode);
    const int align = Qt::AlignVCenter | Qt::TextSingleLine |
                      (text.align == ChartAlign::kCentre ? Qt::AlignHCenter : Qt::AlignLeft);
    p.drawText(QRectF(box), align, QString::fromStdString(text.text));
    p.restore();
  }

 private:
  QPainter& p_;
};

// Looked up at the first call and kept for the life of the process, so a system font changed later
// is not picked up. QFontDatabase needs the QGuiApplication to exist by then.
QString SansFamily() {
  static const QString family = [] {
    QString f = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return f.isEmpty() ? QStringLiteral("Sans Serif") : f;
  }();
  return family;
}

}  // namespace

QColor ToQColor(Colour c) { return QColor(int(RedOf(c)), int(GreenOf(c)), int(BlueOf(c))); }

// Sizes are in pixels rather than points, so a text keeps its proportion to the bars whatever the
// device's resolution; the painter's scale enlarges both together.
QFont ChartQFont(ChartFont font) {
  QFont f(SansFamily());
  f.setStyleHint(QFont::SansSerif);
  switch (font) {
    case ChartFont::kBar:
      f.setPixelSize(10);
      break;
    case ChartFont::kTitle:
      f.setPixelSize(14);
      break;
    case ChartFont::kTooltipBold:
      f.setPixelSize(20);
      f.setWeight(QFont::Bold);
      break;
    case ChartFont::kTooltipNormal:
      f.setPixelSize(20);
      break;
  }
  return f;
}

// Limits the height first, then the width by what the side and pixel limits leave. A 40000 x 400
// chart at 1 keeps sy = 1 and has 400 rows; the width may be 16000, so sx = 0.4. The negated test
// of `wanted` also turns away NaN.
QSizeF ChartImageScale(QSize logical, qreal wanted) {
  if (logical.isEmpty() || !(wanted > 0)) return {0, 0};
  const qreal w = logical.width();
  const qreal h = logical.height();
  const qreal sy = std::min(wanted, kMaxChartImageSide / h);
  // Rounded the same way as in ChartImageSize, so the pixel limit is worked out from the rows the
  // image will really have.
  const qreal rows = std::ceil(h * sy - 1e-6);
  const qreal max_width = std::min<qreal>(kMaxChartImageSide, std::floor(kMaxChartImagePixels / rows));
  const qreal sx = w * wanted > max_width ? max_width / w : wanted;
  return {sx, sy};
}

QSize ChartImageSize(QSize logical, QSizeF scale) {
  // The small allowance keeps exact products (561 x 1.0) from rounding up a pixel.
  return QSize(std::max(1, int(std::ceil(logical.width() * scale.width() - 1e-6))),
               std::max(1, int(std::ceil(logical.height() * scale.height() - 1e-6))));
}

// The hints and whatever the canvas changes are undone at the end, so the caller's painter comes
// back as it was.
void PaintChart(QPainter& painter, const BarChart& chart, QSize logical) {
  painter.save();
  // Hard edges: every fill lies on the logical pixel grid, and at other scales adjacent fills
  // must tile without seams.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  PainterCanvas canvas(painter);
  LayoutChart(chart, logical.width(), logical.height(), canvas);
  painter.restore();
}

QImage RenderChart(const BarChart& chart, QSize logical, qreal scale) {
  const QSizeF s = ChartImageScale(logical, scale);
  if (!(s.width() > 0)) return {};
  QImage image(ChartImageSize(logical, s), QImage::Format_RGB32);
  if (image.isNull()) return {};
  // A new QImage holds arbitrary pixels, so it is filled before anything is drawn.
  image.fill(ToQColor(chart.BackgroundColour()));
  {
    QPainter painter(&image);
    painter.scale(s.width(), s.height());
    PaintChart(painter, chart, logical);
  }
  // Set only after the painting: a painter opened on an image with a ratio would apply it on top
  // of scale(). Unequal scales cannot be told by one ratio, so such an image keeps 1.
  if (s.width() == s.height()) image.setDevicePixelRatio(s.width());
  return image;
}

std::string SaveImageAsBmp(const QImage& image, const std::string& path) {
  if (image.isNull()) return kChartNoImage;
  // Rows are converted one at a time, so a save needs no second copy of a large image.
  const QImage* source = &image;
  QImage converted;
  // Both formats store each pixel as a 32-bit QRgb, which the row callback reads directly; any
  // other format is converted first.
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
    converted = image.convertToFormat(QImage::Format_RGB32);
    if (converted.isNull()) return kChartNoImage;
    source = &converted;
  }
  const int width = source->width();
  // The callback holds a pointer to `image` or to the local `converted`, so it must not be kept
  // beyond this call.
  return WriteBmp24(path, width, source->height(), [source, width](int y, std::uint8_t* bgr) {
    const QRgb* line = reinterpret_cast<const QRgb*>(source->constScanLine(y));
    for (int x = 0; x < width; ++x) {
      // BMP stores a pixel's bytes as blue, green, red.
      bgr[3 * x] = std::uint8_t(qBlue(line[x]));
      bgr[3 * x + 1] = std::uint8_t(qGreen(line[x]));
      bgr[3 * x + 2] = std::uint8_t(qRed(line[x]));
    }
  });
}

// An empty size or a failed allocation leaves image_ null. Draw then does nothing, SaveBmp returns
// the no-image text, and the factory below discards the surface.
QtChartSurface::QtChartSurface(int width, int height, qreal pixel_ratio) : logical_(width, height) {
  scale_ = ChartImageScale(logical_, pixel_ratio);
  if (!(scale_.width() > 0)) return;
  image_ = QImage(ChartImageSize(logical_, scale_), QImage::Format_RGB32);
}

void QtChartSurface::Draw(const BarChart& chart) {
  if (image_.isNull()) return;
  QPainter painter(&image_);
  painter.scale(scale_.width(), scale_.height());
  PaintChart(painter, chart, logical_);
}

// Saves device pixels: at a pixel ratio of 2 the file has twice the logical width and height,
// within the limits.
std::string QtChartSurface::SaveBmp(const std::string& path) const { return SaveImageAsBmp(image_, path); }

void InstallChartRenderer(qreal pixel_ratio) {
  // The ratio is copied into the factory, so a window moved to a screen with another ratio needs a
  // new InstallChartRenderer call, and surfaces already made keep the old one.
  SetChartSurfaceFactory([pixel_ratio](int width, int height) -> std::unique_ptr<ChartSurface> {
    auto surface = std::make_unique<QtChartSurface>(width, height, pixel_ratio);
    if (surface->Image().isNull()) return nullptr;
    return surface;
  });
}

const QImage* ChartSurfaceImage(BarChart& chart) {
  // Gives null both for no surface and for one made by some other factory.
  const auto* surface = dynamic_cast<const QtChartSurface*>(chart.PrepareSurface());
  return surface ? &surface->Image() : nullptr;
}

void PaintChartWindow(QPainter& painter, BarChart& chart) {
  const QImage* image = ChartSurfaceImage(chart);
  if (image == nullptr) return;
  const ChartRect d = chart.DrawingRect();
  const QRect target = chart.AutoScale() ? QRect(0, 0, chart.ClientWidth(), chart.ClientHeight())
                                         : QRect(0, 0, d.Width(), d.Height());
  painter.save();
  // Smoothing is for the stretched case; without auto scale the surface is drawn at its own
  // logical size.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, chart.AutoScale());
  painter.drawImage(target, *image);
  painter.restore();
}

namespace {

// An inset of 2 gives the inner edge of the frame: radius 3, and 4 pixels less in width and in
// height.
QPainterPath TooltipShape(qreal inset) {
  QPainterPath path;
  // Corner ellipses of 10 x 10 pixels: radius 5, less the inset for the inner edge of the frame.
  const qreal r = std::max<qreal>(0, 5 - inset);
  path.addRoundedRect(QRectF(inset, inset, ChartTooltip::kWidth - 2 * inset, ChartTooltip::kHeight - 2 * inset), r, r);
  return path;
}

}  // namespace

QRegion ChartTooltipMask() { return QRegion(TooltipShape(0).toFillPolygon().toPolygon()); }

void PaintChartTooltip(QPainter& painter, const BarChart& chart) {
  painter.save();
  // Without blending, the picture's edge is made of whole pixels, like the window mask, which can
  // only show or hide a pixel.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  // The frame is the 2-pixel rim of the shape: the shape in the frame colour, its inside in
  // the fill colour.
  painter.fillPath(TooltipShape(0), ToQColor(ChartTooltip::kFrame));
  painter.fillPath(TooltipShape(2), ToQColor(ChartTooltip::kFill));
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (const ChartText& line : chart.TooltipLines()) PainterCanvas::DrawChartText(painter, line);
  painter.restore();
}

QImage RenderChartTooltip(const BarChart& chart, qreal scale) {
  const QSize device(int(std::ceil(ChartTooltip::kWidth * scale)), int(std::ceil(ChartTooltip::kHeight * scale)));
  QImage image(device, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  // The corners outside the rounded shape are never painted and have to stay transparent.
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.scale(scale, scale);
    PaintChartTooltip(painter, chart);
  }
  image.setDevicePixelRatio(scale);
  return image;
}

}  // namespace vorn
