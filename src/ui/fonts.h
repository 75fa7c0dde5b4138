#pragma once
// The faces the window was designed for (宋体 for forms and dialogs, Tahoma for the chart's
// small texts) do not exist on most Linux machines. These map them to installed faces at the
// same size, and convert the forms' dialog units with the chosen face's metrics.

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace vorn {

// SimSun or NSimSun when installed, else the installed simplified-Chinese sans face (Noto Sans
// CJK SC), else the default family. Point size as given.
QFont SongTiFont(qreal point_size);
// The system sans face at the same pixel height.
QFont TahomaFont(int pixel_height, int weight = QFont::Normal);
// Makes SongTiFont(9) the application's font, so menus, grids and forms show Chinese with one
// face. Call once after the QApplication exists.
void InstallApplicationFont();

// Dialog-unit conversion with a form's font: x units are a quarter of the average character
// width, y units an eighth of the character height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int du) const;
  int Y(int du) const;
  QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
  QSize Size(int w, int h) const { return QSize(X(w), Y(h)); }

 private:
  double base_x_;
  double base_y_;
};

}  // namespace vorn
