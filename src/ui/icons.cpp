/*
 * Draws the program's icons and its splash picture in code, with no image files. Small helpers
 * paint recurring shapes, and Pictures maps each Icon to a function that combines them on a canvas
 * of 32 units. VornPixmap looks the function up and runs it on an image scaled for the requested
 * size and screen ratio; VornIcon gathers several such pixmaps into one QIcon. The splash picture
 * stands apart, with its own fixed size and coordinates.
 */
#include "ui/icons.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>
#include <map>

#include "ui/fonts.h"

namespace vorn {

namespace {

// Every picture is drawn on a 32 x 32 canvas.
using Painter = std::function<void(QPainter&)>;

const QColor kInk(40, 48, 64);
const QColor kPaper(252, 252, 246);
const QColor kBlue(46, 110, 190);
const QColor kGreen(40, 150, 70);
const QColor kRed(200, 40, 40);
const QColor kYellow(240, 196, 70);

// Draws a page with its top right corner cut off and two short lines marking the fold, then
// optional lines of writing. It leaves its pen and brush set, so callers choose their own
// afterwards.
void Sheet(QPainter& p, QRectF r, bool lines = true) {
  QPainterPath path;
  const qreal fold = 6;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.setPen(QPen(kInk, 1.4));
  p.setBrush(kPaper);
  p.drawPath(path);
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
  if (lines) {
    p.setPen(QPen(QColor(150, 160, 175), 1.2));
    // Lines start 9 below the top and stop 3 short of the bottom. A sheet from 2 to 29 gets them
    // at 11, 15, 19 and 23.
    for (qreal y = r.top() + 9; y < r.bottom() - 3; y += 4) {
      p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
    }
  }
}

void Grid(QPainter& p, QRectF r, int rows, int cols, QColor head) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRect(r);
  // The heading takes one row's share of the height: 24 units and 5 rows make it 4.8 high. rows
  // must not be zero.
  p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() / rows), head);
  p.setPen(QPen(QColor(120, 130, 150), 1));
  for (int i = 1; i < rows; ++i) {
    const qreal y = r.top() + r.height() * i / rows;
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  }
  for (int j = 1; j < cols; ++j) {
    const qreal x = r.left() + r.width() * j / cols;
    p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
  }
  // The outline is drawn a second time because the heading fill and the inner lines have covered
  // part of the first one.
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
}

void Tick(QPainter& p, QPointF at, qreal s, QColor c, qreal width = 3.2) {
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPolygonF line;
  // The three points scale with s: for s = 16 at (9, 10) they are (9, 18), (14.6, 23.6) and (25,
  // 10).
  line << at + QPointF(0, s * 0.5) << at + QPointF(s * 0.35, s * 0.85) << at + QPointF(s, 0);
  p.drawPolyline(line);
}

void Bars(QPainter& p, QRectF r, int n) {
  const QColor colours[] = {QColor(70, 130, 210), QColor(230, 150, 40), QColor(60, 170, 90),
                            QColor(200, 70, 70)};
  const qreal heights[] = {0.45, 0.8, 1.0, 0.6};
  // Each bar gets an equal share less 1 unit on either side: 26 units for 4 bars give steps of 6.5
  // and bars 4.5 wide.
  const qreal w = r.width() / n;
  for (int i = 0; i < n; ++i) {
    // Heights are fractions of the rectangle; they and the colours repeat after four bars, so a
    // larger n is fine.
    const qreal h = r.height() * heights[i % 4];
    QRectF bar(r.left() + i * w + 1, r.bottom() - h, w - 2, h);
    // The gradient runs across the bar from light to dark, which makes it look rounded.
    QLinearGradient g(bar.topLeft(), bar.topRight());
    g.setColorAt(0, colours[i % 4].lighter(150));
    g.setColorAt(1, colours[i % 4].darker(120));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRect(bar);
  }
  p.setPen(QPen(kInk, 1.4));
  p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor c) {
  p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  // Runs from the tip back along the shaft. Cut to 6 units and turned 35 degrees to either side,
  // it gives the two rear corners of the head, which is therefore the same size on any arrow.
  QLineF l(to, from);
  l.setLength(6);
  QLineF a = l;
  a.setAngle(l.angle() + 35);
  QLineF b = l;
  b.setAngle(l.angle() - 35);
  p.setBrush(c);
  p.setPen(QPen(c, 1));
  p.drawPolygon(QPolygonF() << to << a.p2() << b.p2());
}

void Pencil(QPainter& p, QPointF tip, qreal len) {
  // Saved and restored, so the shift and rotation do not carry over to what the caller draws next.
  p.save();
  p.translate(tip);
  // After the turn the x axis points up and to the right, so the pencil is drawn lying flat with
  // its tip at the origin. With len = 16 the point covers 0 to 5, the body 5 to 16 and the end
  // piece 16 to 20.
  p.rotate(-45);
  p.setPen(QPen(kInk, 1));
  p.setBrush(kYellow);
  p.drawRect(QRectF(5, -3, len - 5, 6));
  p.setBrush(QColor(230, 120, 120));
  p.drawRect(QRectF(len, -3, 4, 6));
  p.setBrush(QColor(235, 210, 170));
  p.drawPolygon(QPolygonF() << QPointF(0, 0) << QPointF(5, -3) << QPointF(5, 3));
  p.restore();
}

// Four strips 5 high at a spacing of 6, the first tinted as a heading. The insert and delete icons
// share them and put a disc over the lower right.
void Rows(QPainter& p) {
  for (int i = 0; i < 4; ++i) {
    const QRectF r(3, 4 + i * 6, 18, 5);
    p.setPen(QPen(kInk, 1));
    p.setBrush(i == 0 ? QColor(200, 208, 222) : kPaper);
    p.drawRect(r);
  }
}

const std::map<Icon, Painter>& Pictures() {
  // Built on the first call and kept from then on. This is the only table of icons, so a new
  // picture needs just an entry here. A second entry with the same key would be dropped without
  // notice.
  static const std::map<Icon, Painter> pictures = {
      {Icon::Open,  // 打开: a folder opening
       [](QPainter& p) {
         p.setPen(QPen(QColor(150, 110, 20), 1.4));
         p.setBrush(QColor(230, 180, 60));
         p.drawRoundedRect(QRectF(2, 7, 24, 19), 2, 2);
         p.drawRect(QRectF(2, 5, 10, 4));
         p.setBrush(kYellow.lighter(115));
         p.drawPolygon(QPolygonF() << QPointF(7, 13) << QPointF(30, 13) << QPointF(25, 27)
                                   << QPointF(2, 27));
       }},
      {Icon::Save,  // 保存: a diskette
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1.4));
         p.setBrush(kBlue);
         p.drawRoundedRect(QRectF(3, 3, 26, 26), 2, 2);
         p.setBrush(kPaper);
         p.drawRect(QRectF(8, 3, 16, 10));
         p.setBrush(QColor(210, 215, 225));
         p.drawRect(QRectF(8, 18, 16, 11));
         p.fillRect(QRectF(18, 5, 4, 6), kInk);
       }},
      {Icon::Entry,  // 录入: a form and a pencil
       [](QPainter& p) {
         Sheet(p, QRectF(4, 2, 19, 27));
         Pencil(p, QPointF(14, 24), 16);
       }},
      {Icon::Submit,  // 提交: a record dropped into the table
       [](QPainter& p) {
         Grid(p, QRectF(3, 15, 26, 14), 2, 3, QColor(200, 208, 222));
         Arrow(p, QPointF(16, 2), QPointF(16, 17), kGreen);
       }},
      {Icon::Grading,  // 判分: a paper with a red tick
       [](QPainter& p) {
         Sheet(p, QRectF(5, 2, 20, 27));
         Tick(p, QPointF(9, 10), 16, kRed);
       }},
      {Icon::Grade,  // 统计: bars
       [](QPainter& p) { Bars(p, QRectF(3, 4, 26, 24), 4); }},
      {Icon::Export,  // 导出: a sheet with an arrow out of it
       [](QPainter& p) {
         Grid(p, QRectF(2, 6, 20, 22), 4, 3, QColor(190, 225, 195));
         Arrow(p, QPointF(14, 17), QPointF(30, 17), kGreen);
       }},
      {Icon::ImportAnswers,  // 导入: an arrow into a sheet
       [](QPainter& p) {
         Grid(p, QRectF(10, 6, 20, 22), 4, 3, QColor(250, 232, 170));
         Arrow(p, QPointF(1, 17), QPointF(18, 17), kBlue.darker(130));
       }},
      {Icon::InsertRows,  // 插入: rows and a plus
       [](QPainter& p) {
         Rows(p);
         p.setPen(Qt::NoPen);
         p.setBrush(kGreen);
         // The disc is centred on (23, 23), where the two strokes of the plus also cross.
         p.drawEllipse(QRectF(16, 16, 14, 14));
         p.setPen(QPen(Qt::white, 2.4));
         p.drawLine(QPointF(23, 19), QPointF(23, 27));
         p.drawLine(QPointF(19, 23), QPointF(27, 23));
       }},
      {Icon::DeleteRows,  // 删除: rows and a cross
       [](QPainter& p) {
         Rows(p);
         p.setPen(Qt::NoPen);
         p.setBrush(kRed);
         p.drawEllipse(QRectF(16, 16, 14, 14));
         p.setPen(QPen(Qt::white, 2.4));
         p.drawLine(QPointF(19.5, 19.5), QPointF(26.5, 26.5));
         p.drawLine(QPointF(26.5, 19.5), QPointF(19.5, 26.5));
       }},
      {Icon::Cut,  // 剪切: scissors
       [](QPainter& p) {
         p.setPen(QPen(kInk, 2));
         p.drawLine(QPointF(9, 3), QPointF(20, 21));
         p.drawLine(QPointF(23, 3), QPointF(12, 21));
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kRed, 2.4));
         p.drawEllipse(QRectF(5, 20, 8, 8));
         p.drawEllipse(QRectF(19, 20, 8, 8));
       }},
      {Icon::Copy,  // 复制: two pages
       [](QPainter& p) {
         Sheet(p, QRectF(3, 2, 17, 21));
         // Drawn second, so this page covers part of the first and appears to lie in front.
         Sheet(p, QRectF(12, 9, 17, 21));
       }},
      {Icon::Paste,  // 粘贴: a clipboard with a page
       [](QPainter& p) {
         p.setPen(QPen(QColor(110, 75, 30), 1.4));
         p.setBrush(QColor(190, 140, 80));
         p.drawRoundedRect(QRectF(4, 4, 20, 25), 2, 2);
         p.setBrush(QColor(170, 170, 180));
         p.drawRoundedRect(QRectF(9, 2, 10, 5), 1.5, 1.5);
         // Comes last so that the page lies over the board.
         Sheet(p, QRectF(13, 11, 16, 19));
       }},
      {Icon::About,  // 关于: an information disc
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(kBlue);
         p.drawEllipse(QRectF(3, 3, 26, 26));
         p.setBrush(Qt::white);
         p.drawEllipse(QRectF(14, 7, 4, 4));
         p.drawRoundedRect(QRectF(14, 13, 4, 12), 1.5, 1.5);
       }},
      {Icon::FormTab,  // tab: setup and entry, a form
       [](QPainter& p) {
         Sheet(p, QRectF(5, 2, 20, 28));
         Pencil(p, QPointF(14, 26), 15);
       }},
      {Icon::GradingTab,  // tab: grading
       [](QPainter& p) {
         Grid(p, QRectF(2, 4, 24, 24), 4, 3, QColor(200, 208, 222));
         Tick(p, QPointF(12, 10), 18, kRed, 4);
       }},
      {Icon::StatisticsTab,  // tab: the statistics folder
       [](QPainter& p) {
         p.setPen(QPen(QColor(150, 110, 20), 1.4));
         p.setBrush(QColor(230, 180, 60));
         p.drawRoundedRect(QRectF(2, 6, 28, 22), 2, 2);
         Bars(p, QRectF(7, 11, 18, 14), 3);
       }},
      {Icon::PaperStatisticsTab,  // tab: score statistics beside the histogram
       [](QPainter& p) {
         Grid(p, QRectF(2, 4, 13, 24), 5, 2, QColor(200, 208, 222));
         Bars(p, QRectF(17, 8, 13, 20), 3);
       }},
      {Icon::ResultTableTab,  // tab: a table of results
       [](QPainter& p) { Grid(p, QRectF(3, 4, 26, 24), 5, 3, QColor(200, 208, 222)); }},
      {Icon::SubjectiveTab,  // tab: subjective items, a table and a pen
       [](QPainter& p) {
         Grid(p, QRectF(3, 4, 22, 24), 5, 2, QColor(220, 200, 222));
         Pencil(p, QPointF(17, 27), 14);
       }},
      {Icon::Program,  // the program: a marked paper
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(30, 90, 160));
         p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
         Sheet(p, QRectF(7, 4, 18, 24), true);
         Tick(p, QPointF(10, 12), 14, kRed, 3.4);
       }},
  };
  return pictures;
}

}  // namespace

bool HasVornIcon(Icon number) { return Pictures().count(number) != 0; }

QPixmap VornPixmap(Icon number, int size) {
  auto it = Pictures().find(number);
  // An unknown icon or a size of zero or less gives a null pixmap, not an error.
  if (it == Pictures().end() || size <= 0) return QPixmap();
  // Without an application object there is no screen ratio to ask for, so 1 is used.
  const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
  // The image is sized in device pixels: size 16 at a ratio of 1.5 makes 24 x 24. The scale below
  // is then 0.75, so the 32 units of the canvas just fill it.
  QImage image(QSize(size, size) * dpr, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is converted.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size * dpr / 32.0, size * dpr / 32.0);
    it->second(p);
  }
  QPixmap pm = QPixmap::fromImage(image);
  // Tells Qt that the pixels are denser than the layout, so the 24-pixel image from the example
  // above is shown 16 wide.
  pm.setDevicePixelRatio(dpr);
  return pm;
}

QIcon VornIcon(Icon number) {
  QIcon icon;
  if (!HasVornIcon(number)) return icon;
  // Each size is painted anew rather than scaled from another, which keeps the edges sharp.
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(VornPixmap(number, size));
  return icon;
}

QImage SplashPicture() {
  // 416 x 160, the text rectangle (125, 60)-(291, 104) lies on the dark band.
  QImage image(416, 160, QImage::Format_RGB32);
  // Stays visible only in the corners outside the rounded card; the image format has no alpha
  // channel to mark them with.
  image.fill(QColor(255, 0, 255));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Rounded card: drawn without antialiasing so that no edge pixel is a mix with magenta.
  QPainterPath card;
  card.addRoundedRect(QRectF(0, 0, 416, 160), 18, 18);
  QLinearGradient g(0, 0, 0, 160);
  g.setColorAt(0, QColor(44, 108, 184));
  g.setColorAt(1, QColor(18, 56, 112));
  p.fillPath(card, g);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Antialiasing is on again from here, so the clip keeps later drawing off the magenta corners.
  p.setClipPath(card);
  // A few bars of a histogram along the bottom.
  const int heights[] = {18, 30, 46, 60, 52, 38, 24, 14};
  for (int i = 0; i < 8; ++i) {
    // The bars all stand on y = 150 at steps of 13, the last one ending at x = 401. Their opacity
    // grows from 60 to 130 towards the right.
    p.fillRect(QRectF(300 + i * 13, 150 - heights[i], 10, heights[i]),
               QColor(255, 255, 255, 60 + i * 10));
  }
  p.setPen(QPen(QColor(255, 255, 255, 90), 1));
  p.drawLine(20, 120, 396, 120);
  p.setPen(Qt::white);
  QFont title = SongTiFont(26);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(20, 8, 380, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vorn"));
  QFont sub = SongTiFont(11);
  p.setFont(sub);
  p.drawText(QRect(20, 122, 280, 30), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("考试成绩统计与试题分析"));
  // The band behind the changing text.
  p.fillRect(QRect(125, 60, 166, 44), QColor(0, 0, 0, 70));
  return image;
}

}  // namespace vorn
