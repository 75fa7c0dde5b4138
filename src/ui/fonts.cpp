/*
 * Chooses installed font families from lists in order of preference and converts dialog units to
 * pixels. Each list is searched once, on first use, and the family is kept for the rest of the
 * run, so the application object must exist before the first call. Size and weight are applied
 * anew to each font returned.
 */
#include "ui/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <cmath>

namespace vorn {

namespace {

// The caller's order decides, not the system's; an empty string means none of the families is
// installed.
QString FirstInstalled(std::initializer_list<const char*> families) {
  const QStringList installed = QFontDatabase::families();
  for (const char* f : families) {
    const QString name = QString::fromUtf8(f);
    if (installed.contains(name, Qt::CaseInsensitive)) return name;
  }
  return QString();
}

}  // namespace

QFont SongTiFont(qreal point_size) {
  static const QString family = [] {
    QString f = FirstInstalled({"SimSun", "NSimSun", "宋体", "Noto Sans CJK SC", "Noto Sans SC",
                                "WenQuanYi Micro Hei", "Source Han Sans SC"});
    return f;
  }();
  QFont font = family.isEmpty() ? QApplication::font() : QFont(family);
  font.setPointSizeF(point_size);
  font.setWeight(QFont::Normal);
  return font;
}

QFont TahomaFont(int pixel_height, int weight) {
  static const QString family = [] {
    QString f = FirstInstalled({"Tahoma", "DejaVu Sans", "Noto Sans", "Liberation Sans"});
    if (f.isEmpty()) f = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return f;
  }();
  QFont font(family);
  font.setPixelSize(pixel_height);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

void InstallApplicationFont() { QApplication::setFont(SongTiFont(9)); }

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetricsF fm(font);
  // The average width of the Latin letters, the way form layouts have always measured it.
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  base_x_ = fm.horizontalAdvance(letters) / 52.0;
  base_y_ = fm.height();
}

// Rounds to the nearest pixel, halves away from zero. With base_x_ 7, 50 units give 87.5 and so 88
// pixels; with base_y_ 16, 14 units give 28.
int DialogUnits::X(int du) const { return static_cast<int>(std::lround(du * base_x_ / 4.0)); }
int DialogUnits::Y(int du) const { return static_cast<int>(std::lround(du * base_y_ / 8.0)); }

}  // namespace vorn
