#include "render/report_document.h"

#include <QGlyphRun>
#include <QPen>
#include <QTextOption>
#include <QTextLayout>
#include <QHash>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/text.h"
#include "render/chart_painter.h"
#include "render/clear_histogram.h"

namespace vorn {

namespace {

constexpr qreal kUnitsPerInch = 96;  // document lengths

// The histogram's picture: 600 units (6.25 inches) across, inside the 170 mm text width.
constexpr qreal kChartDisplayWidth = 600;
constexpr qreal kChartDisplayHeight = 385;

constexpr QColor FlagColour() { return QColor(128, 0, 0); }  // the program's dark red marks

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A text table's shape: every row as long as the header (shorter rows have empty cells).
int ColumnCount(const TextTable& table) {
  std::size_t n = 0;
  for (const auto& row : table) n = std::max(n, row.size());
  return static_cast<int>(n);
}

// The histogram's style on an area of `width` device units that stands for the picture's
// display width: texts keep their point size whatever the device's resolution.
ClearHistogramStyle StyleFor(qreal width) {
  ClearHistogramStyle style;
  style.dpi = kUnitsPerInch * width / kChartDisplayWidth;
  style.font_family = ReportFontFamily();
  return style;
}

}  // namespace

HistogramPicture ReportHistogram(const ReportData& data) {
  HistogramPicture picture;
  picture.title = data.chart_title;
  bool segments = false;
  for (const ReportBar& bar : data.bars) {
    HistogramPicture::Bar b;
    b.label = bar.label;
    b.count = std::isfinite(bar.value) && bar.value > 0 ? static_cast<std::uint64_t>(bar.value) : 0;
    // The histogram by segment names the totals below the pass line "<L".
    b.pass_line = !bar.label.empty() && bar.label.front() == '<';
    segments = segments || b.pass_line || (!bar.label.empty() && bar.label.front() == '[');
    picture.bars.push_back(std::move(b));
  }
  picture.x_caption = segments ? "分数段" : "分数";
  picture.y_caption = "人数";
  return picture;
}

void PreferReportFontForChineseText() {
  const QString report = ReportFontFamily();
  for (ChartFont f : {ChartFont::kBar, ChartFont::kTitle, ChartFont::kTooltipBold}) {
    const QString family = ChartQFont(f).family();
    if (family != report && !QFont::substitutes(family).contains(report)) QFont::insertSubstitution(family, report);
  }
}

namespace {

// Records the parts of the report in the order of the report script.
class Outline {
 public:
  explicit Outline(std::vector<ReportPart>& parts) : parts_(parts) {}

  void Paragraph(const QString& text, qreal points, bool bold, Qt::Alignment align, bool page_break = false,
                 qreal space_after = 2) {
    ReportPart p;
    p.kind = ReportPart::Kind::kParagraph;
    p.text = text;
    p.points = points;
    p.bold = bold;
    p.align = align;
    p.page_break = page_break;
    p.space_after = space_after;
    parts_.push_back(std::move(p));
  }
  void Empty(qreal points = 12) { Paragraph(QString(), points, false, Qt::AlignLeft); }
  void Table(const TextTable& rows, const std::vector<qreal>& weights, int min_rows = 0, bool flag_column = false) {
    const int columns = std::max<int>(ColumnCount(rows), static_cast<int>(weights.size()));
    if (columns == 0 || std::max<int>(static_cast<int>(rows.size()), min_rows) == 0) return;
    ReportPart p;
    p.kind = ReportPart::Kind::kTable;
    p.columns = columns;
    p.table = rows;
    p.weights = weights;
    p.min_rows = min_rows;
    p.flag_column = flag_column;
    parts_.push_back(std::move(p));
  }
  void Picture(QSizeF size, bool class_chart = false) {
    ReportPart p;
    p.kind = ReportPart::Kind::kPicture;
    p.size = size;
    p.class_chart = class_chart;
    parts_.push_back(std::move(p));
  }

 private:
  std::vector<ReportPart>& parts_;
};

// 统计人数 as the report script types it: the count, 32 blanks and an empty 参加考试人数.
QString CountLine(int n) {
  return QStringLiteral("统计人数：") + QString::number(n) + QString(32, QLatin1Char(' ')) +
         QStringLiteral("参加考试人数：");
}

// Label and value of the paper's indices as the report script types them, e.g. 试卷难度：0.62.
QString IndexLine(const std::pair<std::string, std::string>& entry) {
  return Q(entry.first) + QStringLiteral("：") + Q(entry.second);
}

// The figures of 三 in two label/value column blocks, as 统计指标分析 shows its figures.
TextTable FigureTable(const std::vector<std::pair<std::string, std::string>>& figures) {
  TextTable t{{"指标", "数值", "指标", "数值"}};
  const std::size_t half = (figures.size() + 1) / 2;
  for (std::size_t i = 0; i < half; ++i) {
    std::vector<std::string> row{figures[i].first, figures[i].second};
    if (half + i < figures.size()) {
      row.push_back(figures[half + i].first);
      row.push_back(figures[half + i].second);
    }
    t.push_back(std::move(row));
  }
  return t;
}

// The columns `keep` of every row (a short row gives empty cells).
TextTable PickColumns(const TextTable& table, std::initializer_list<std::size_t> keep) {
  TextTable out;
  for (const auto& row : table) {
    std::vector<std::string> picked;
    for (std::size_t c : keep) picked.push_back(c < row.size() ? row[c] : std::string());
    out.push_back(std::move(picked));
  }
  return out;
}

// Relative column widths of a table of 三, from its headings: room for the longer headings
// (校正题总相关) and a wide flag column last.
std::vector<qreal> QualityWeights(const TextTable& t) {
  std::vector<qreal> w;
  if (t.empty()) return w;
  for (const std::string& heading : t.front()) {
    // A Latin letter or digit is about half as wide as a Chinese character.
    qreal width = 0;
    for (const char32_t c : Q(heading).toUcs4()) width += c < 0x80 ? 0.55 : 1;
    // A scoring rule ("每选项 部分分 1.5") is wider than its heading.
    if (heading == "评分规则") width = 8;
    w.push_back(std::max<qreal>(4, width));
  }
  if (!w.empty()) w.back() = std::max<qreal>(8, w.back());
  return w;
}

}  // namespace

ReportDocument::ReportDocument(const ReportData& data) : glyphs_(std::make_unique<ReportGlyphCache>()) {
  PreferReportFontForChineseText();
  Build(data);
}

QString ReportDocument::DrawnText() const {
  QString text;
  for (const ReportPart& part : parts_) {
    text += part.text;
    for (const auto& row : part.table)
      for (const std::string& cell : row) text += Q(cell);
  }
  const ClearHistogramLayout L = LayoutClearHistogram(QRectF(0, 0, display_.width(), display_.height()), histogram_,
                                                      StyleFor(display_.width()));
  for (const ClearHistogramLayout::Text* t : {&L.title, &L.x_caption, &L.y_caption, &L.legend}) text += t->text;
  for (const ClearHistogramLayout::Label& label : L.labels) text += label.text;
  for (const ClearHistogramLayout::BarBox& bar : L.bars) text += bar.count.text;
  for (const ClearHistogramLayout::Tick& tick : L.ticks) text += tick.label.text;
  if (classes_.present) {
    text += QStringLiteral("全体平均分 0123456789.");
    for (const auto& [name, mean] : classes_.means) text += Q(name);
  }
  return text;
}

ReportDocument::~ReportDocument() = default;

void ReportDocument::Build(const ReportData& data) {
  // The histogram reads on its own in print: a count axis, full labels, the pass line's bar
  // marked; the histogram page's colours and display options are the screen's.
  histogram_ = ReportHistogram(data);
  display_ = QSizeF(kChartDisplayWidth, kChartDisplayHeight);
  title_ = Q(data.title);

  Outline b(parts_);
  b.Paragraph(Q(data.title), 16, true, Qt::AlignHCenter, false, 8);
  b.Paragraph(QStringLiteral("一、成绩分析"), 14, true, Qt::AlignLeft, false, 4);
  b.Paragraph(CountLine(data.student_count), 12, false, Qt::AlignLeft);
  b.Empty();
  b.Paragraph(QStringLiteral("1、成绩分布情况"), 12, false, Qt::AlignLeft);
  b.Table(data.distribution, {15, 10, 15, 15, 10, 15});
  b.Empty();
  b.Paragraph(QStringLiteral("2、统计指标分析"), 12, false, Qt::AlignLeft);
  b.Table(data.indicators, {20, 20, 20, 20}, 5);
  b.Empty();
  b.Picture(display_);
  b.Paragraph(QStringLiteral("二、试题难度、区分度分析"), 14, true, Qt::AlignLeft, true, 4);
  b.Table(data.difficulty, {10, 15, 15, 10, 15, 15});
  b.Empty();
  if (!data.paper_difficulty.first.empty() || !data.paper_difficulty.second.empty())
    b.Paragraph(IndexLine(data.paper_difficulty), 12, false, Qt::AlignLeft);
  if (!data.paper_discrimination.first.empty() || !data.paper_discrimination.second.empty())
    b.Paragraph(IndexLine(data.paper_discrimination), 12, false, Qt::AlignLeft);

  const ReportQuality& q = data.quality;
  b.Empty();
  b.Paragraph(QStringLiteral("三、信度与试题质量"), 14, true, Qt::AlignLeft, false, 4);
  if (q.figures.empty()) {
    b.Paragraph(Q(q.unavailable.empty() ? std::string("没有可分析的学生成绩。") : q.unavailable), 12, false,
                Qt::AlignLeft);
  } else {
    b.Paragraph(QStringLiteral("1、信度与成绩分布形态"), 12, false, Qt::AlignLeft);
    b.Table(FigureTable(q.figures), {26, 14, 26, 14});
    b.Empty();
    if (!q.items.empty()) {
      b.Paragraph(QStringLiteral("2、试题质量"), 12, false, Qt::AlignLeft);
      b.Table(q.items, QualityWeights(q.items), 0, true);
      b.Empty();
    }
    if (!q.distractors.empty()) {
      b.Paragraph(QStringLiteral("3、客观题选项分析（高分组与低分组各 27%）"), 12, false, Qt::AlignLeft);
      b.Table(q.distractors, QualityWeights(q.distractors), 0, true);
      b.Empty();
    }
  }
  for (const std::string& note : q.notes) b.Paragraph(Q(note), 9, false, Qt::AlignLeft, false, 3);

  classes_ = data.classes;
  if (!classes_.present) return;
  class_display_ = QSizeF(kChartDisplayWidth, kChartDisplayHeight * 0.8);
  b.Paragraph(QStringLiteral("四、班级对比"), 14, true, Qt::AlignLeft, true, 4);
  b.Paragraph(QStringLiteral("1、班级成绩对比"), 12, false, Qt::AlignLeft);
  // Fourteen columns do not fit across the page in the tables' type ("100.00%" and "100.00"
  // would wrap): the table goes in two parts, each led by the class.
  b.Table(PickColumns(classes_.table, {0, 1, 2, 3, 4, 5, 12, 13}), {14, 7, 10, 10, 10, 10, 11, 7});
  b.Empty(6);
  b.Table(PickColumns(classes_.table, {0, 6, 7, 8, 9, 10, 11}), {14, 9, 11, 9, 11, 9, 11});
  b.Empty();
  b.Paragraph(QStringLiteral("2、各班平均分（虚线为全体平均分 ") + Q(Fixed2(classes_.overall_mean)) +
                  QStringLiteral("）"),
              12, false, Qt::AlignLeft);
  b.Picture(class_display_, true);
  b.Empty();
  b.Paragraph(QStringLiteral("3、各班与全体相比失分最多的五道题（得分率）"), 12, false, Qt::AlignLeft);
  for (const ReportClassLosses& losses : classes_.losses) {
    b.Paragraph(Q(losses.class_name), 12, true, Qt::AlignLeft);
    if (losses.items.size() <= 1)
      b.Paragraph(QStringLiteral("没有得分率低于全体的试题。"), 12, false, Qt::AlignLeft);
    else
      b.Table(losses.items, {15, 15, 15, 15});
    b.Empty();
  }
}

void PaintClassMeansChart(QPainter& painter, const QRectF& rect, const ReportClasses& classes) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect, Qt::white);
  const qreal unit = rect.height() / 300.0;  // the picture's own scale, whatever the device
  QFont font(ReportFontFamily());
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(11 * unit))));
  painter.setFont(font);
  const QFontMetricsF metrics(font, painter.device());
  const QRectF plot = rect.adjusted(50 * unit, 16 * unit, -12 * unit, -44 * unit);
  double top = classes.overall_mean;
  for (const auto& [name, mean] : classes.means) top = std::max(top, mean);
  if (!(top > 0) || !std::isfinite(top)) top = 1;
  // A round top for the axis: the next step of 1, 2 or 5 times a power of ten above the largest.
  const double raw_step = top / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw_step)));
  double step = magnitude;
  for (double f : {1.0, 2.0, 5.0, 10.0})
    if (f * magnitude >= raw_step) {
      step = f * magnitude;
      break;
    }
  // Room above the highest bar for its value.
  const double axis_top = std::ceil(top * 1.08 / step) * step;
  auto y_of = [&](double v) { return plot.bottom() - plot.height() * std::clamp(v / axis_top, 0.0, 1.0); };

  QPen grid(QColor(220, 220, 220), std::max<qreal>(0.5, 0.8 * unit));
  QPen axis(Qt::black, std::max<qreal>(0.5, unit));
  for (double v = 0; v <= axis_top + step / 2; v += step) {
    const qreal y = y_of(v);
    painter.setPen(grid);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(Qt::black);
    const QString label = QString::fromStdString(FormatRealTrimmed(v));
    painter.drawText(QRectF(rect.left(), y - 8 * unit, plot.left() - rect.left() - 4 * unit, 16 * unit),
                     Qt::AlignRight | Qt::AlignVCenter, label);
  }
  const std::size_t n = classes.means.size();
  const qreal slot = n == 0 ? plot.width() : plot.width() / static_cast<qreal>(n);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& [name, mean] = classes.means[k];
    const qreal x = plot.left() + slot * static_cast<qreal>(k);
    const QRectF bar(x + slot * 0.2, y_of(mean), slot * 0.6, plot.bottom() - y_of(mean));
    painter.fillRect(bar, mean >= classes.overall_mean ? QColor(90, 150, 220) : QColor(235, 150, 90));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(x, bar.top() - 15 * unit, slot, 14 * unit), Qt::AlignHCenter | Qt::AlignBottom,
                     QString::fromStdString(Fixed2(mean)));
    const QString label = metrics.elidedText(QString::fromStdString(name), Qt::ElideMiddle, slot - 2 * unit);
    painter.drawText(QRectF(x, plot.bottom() + 4 * unit, slot, 16 * unit), Qt::AlignHCenter | Qt::AlignTop, label);
  }
  painter.setPen(axis);
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());
  QPen mean_pen(QColor(200, 30, 30), std::max<qreal>(0.8, 1.6 * unit), Qt::DashLine);
  painter.setPen(mean_pen);
  const qreal mean_y = y_of(classes.overall_mean);
  painter.drawLine(QPointF(plot.left(), mean_y), QPointF(plot.right(), mean_y));
  painter.setPen(QColor(200, 30, 30));
  painter.drawText(QRectF(plot.left(), rect.bottom() - 20 * unit, plot.width(), 18 * unit),
                   Qt::AlignHCenter | Qt::AlignVCenter,
                   QStringLiteral("全体平均分 ") + QString::fromStdString(Fixed2(classes.overall_mean)));
  painter.restore();
}

QImage ReportDocument::ClassChartBitmap(int width) const {
  if (width <= 0 || !classes_.present) return {};
  const int height = static_cast<int>(std::lround(width * class_display_.height() / class_display_.width()));
  QImage image(width, std::max(1, height), QImage::Format_RGB32);
  if (image.isNull()) return {};
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintClassMeansChart(painter, QRectF(0, 0, image.width(), image.height()), classes_);
  return image;
}

QImage ReportDocument::ChartBitmap(int width) const {
  if (width <= 0) return {};
  const int height = static_cast<int>(std::lround(width * display_.height() / display_.width()));
  QImage image(width, std::max(1, height), QImage::Format_RGB32);
  if (image.isNull()) return {};
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  PaintClearHistogram(painter, QRectF(0, 0, image.width(), image.height()), histogram_, StyleFor(image.width()));
  return image;
}

namespace {
std::atomic<int> g_layouts{0};
}  // namespace

int ReportLayoutCount() { return g_layouts.load(); }

namespace {

constexpr qreal kCellPoints = 10.5;
constexpr qreal kCellPadding = 3;   // pixels
constexpr qreal kCellBorder = 0.5;  // pixels

QFont PartFont(qreal points, bool bold) {
  QFont f(ReportFontFamily());
  f.setPointSizeF(points);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}

// A cell's text that does not fit on one line: centred lines across `width`, broken between
// words where it can. Returns the number of lines.
int WrapCentred(QTextLayout& layout, qreal width) {
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int n = 0;
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    ++n;
  }
  layout.endLayout();
  return n;
}

// The cells' texts measured once per face: the same few numbers fill most of a large table.
class CellMeasure {
 public:
  CellMeasure(const QFont& font, QPaintDevice* device) : font_(font), device_(device), metrics_(font, device) {}
  const QFont& Font() const { return font_; }
  const QFontMetricsF& Metrics() const { return metrics_; }
  qreal Advance(const QString& text) {
    auto it = advances_.constFind(text);
    if (it == advances_.constEnd()) it = advances_.insert(text, metrics_.horizontalAdvance(text));
    return it.value();
  }
  // Lines of `text` wrapped to `width`; one when it fits.
  int Lines(const QString& text, qreal width) {
    if (text.isEmpty() || Advance(text) <= width) return 1;
    QTextLayout layout(text, font_, device_);
    return std::max(1, WrapCentred(layout, width));
  }

 private:
  QFont font_;
  QPaintDevice* device_;
  QFontMetricsF metrics_;
  QHash<QString, qreal> advances_;
};

// A paragraph's lines across `width`, with the part's alignment.
void LayOutParagraph(QTextLayout& layout, const ReportPart& part, qreal width) {
  QTextOption option(part.align);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
}

std::vector<qreal> ColumnEdges(const ReportPart& part, qreal width) {
  const int cols = part.columns;
  auto weight = [&part](int c) { return c < static_cast<int>(part.weights.size()) ? part.weights[c] : 1.0; };
  qreal total = 0;
  for (int c = 0; c < cols; ++c) total += weight(c);
  std::vector<qreal> edges{0};
  qreal at = 0;
  for (int c = 0; c < cols; ++c) edges.push_back(at += width * weight(c) / total);
  return edges;
}

int RowCount(const ReportPart& part) {
  return std::max<int>(static_cast<int>(part.table.size()), part.min_rows);
}

QString CellText(const ReportPart& part, int row, int col) {
  if (row >= static_cast<int>(part.table.size())) return {};
  const auto& cells = part.table[static_cast<std::size_t>(row)];
  return col < static_cast<int>(cells.size()) ? Q(cells[static_cast<std::size_t>(col)]) : QString();
}

}  // namespace

// The glyphs of the cells' texts, shaped once per text and face: a large table repeats the
// same few numbers thousands of times.
class ReportGlyphCache {
 public:
  const ShapedText& Shape(const QString& text, const QFont& font, bool bold, QPaintDevice* device) {
    QHash<QString, ShapedText>& cache = bold ? bold_ : normal_;
    auto it = cache.constFind(text);
    if (it != cache.constEnd()) return it.value();
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    ShapedText shaped;
    shaped.width = line.isValid() ? line.naturalTextWidth() : 0;
    shaped.runs = layout.glyphRuns();
    return cache.insert(text, std::move(shaped)).value();
  }

 private:
  QHash<QString, ShapedText> normal_, bold_;
};

ReportPagination ReportDocument::Paginate(QPaintDevice* device, QSizeF body) const {
  g_layouts.fetch_add(1);
  const qreal unit = device->logicalDpiY() / kUnitsPerInch;  // device units per pixel
  ReportPagination out;
  out.body = body;
  out.pages.emplace_back();
  qreal y = 0;
  auto new_page = [&] {
    out.pages.emplace_back();
    y = 0;
  };
  auto place = [&](int part, int row, qreal x, qreal w, qreal h) {
    out.pages.back().push_back({part, row, QRectF(x, y, w, h)});
    y += h;
  };
  CellMeasure normal(PartFont(kCellPoints, false), device), bold(PartFont(kCellPoints, true), device);
  const qreal padding = kCellPadding * unit, border = kCellBorder * unit;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const ReportPart& part = parts_[i];
    const int index = static_cast<int>(i);
    switch (part.kind) {
      case ReportPart::Kind::kParagraph: {
        if (part.page_break && y > 0) new_page();
        QTextLayout layout(part.text.isEmpty() ? QStringLiteral(" ") : part.text, PartFont(part.points, part.bold),
                           device);
        LayOutParagraph(layout, part, body.width());
        const qreal h = layout.boundingRect().height() + part.space_after * unit;
        // A heading (a paragraph followed by a table) keeps the table's first rows with it.
        qreal keep = h;
        if (i + 1 < parts_.size() && parts_[i + 1].kind == ReportPart::Kind::kTable)
          keep += 2 * (normal.Metrics().height() + 2 * padding + 2 * border);
        if (y > 0 && y + keep > body.height()) new_page();
        place(index, -1, 0, body.width(), h);
        break;
      }
      case ReportPart::Kind::kPicture: {
        const QSizeF size = part.size * unit;
        if (y > 0 && y + size.height() > body.height()) new_page();
        place(index, -1, (body.width() - size.width()) / 2, size.width(), size.height());
        break;
      }
      case ReportPart::Kind::kTable: {
        const std::vector<qreal> edges = ColumnEdges(part, body.width());
        const int cols = static_cast<int>(edges.size()) - 1;
        auto row_height = [&](int r) {
          CellMeasure& m = r == 0 ? bold : normal;
          int lines = 1;
          for (int c = 0; c < cols; ++c)
            lines = std::max(lines, m.Lines(CellText(part, r, c), edges[c + 1] - edges[c] - 2 * padding - 2 * border));
          return lines * m.Metrics().height() + 2 * padding + 2 * border;
        };
        const qreal heading = row_height(0);
        const int rows = RowCount(part);
        if (y > 0 && rows > 1 && y + heading + row_height(1) > body.height()) new_page();
        place(index, 0, 0, body.width(), heading);
        for (int r = 1; r < rows; ++r) {
          const qreal h = row_height(r);
          if (y + h > body.height() && y > heading) {
            new_page();
            place(index, 0, 0, body.width(), heading);
          }
          place(index, r, 0, body.width(), h);
        }
        break;
      }
    }
  }
  return out;
}

void ReportDocument::PaintPage(QPainter& painter, QPaintDevice* device, const ReportPagination& pagination,
                               int page) const {
  const qreal unit = device->logicalDpiY() / kUnitsPerInch;
  const qreal padding = kCellPadding * unit, border = kCellBorder * unit;
  const QFont normal = PartFont(kCellPoints, false), bold = PartFont(kCellPoints, true);
  QPen line(Qt::black);
  line.setWidthF(border);
  std::vector<qreal> edges;  // of the table part edges_of
  int edges_of = -1;
  std::vector<QRectF> frames;
  for (const ReportPlacement& at : pagination.pages[static_cast<std::size_t>(page)]) {
    const ReportPart& part = parts_[static_cast<std::size_t>(at.part)];
    switch (part.kind) {
      case ReportPart::Kind::kParagraph: {
        if (part.text.isEmpty()) break;
        QTextLayout layout(part.text, PartFont(part.points, part.bold), device);
        LayOutParagraph(layout, part, at.rect.width());
        painter.setPen(Qt::black);
        layout.draw(&painter, at.rect.topLeft());
        break;
      }
      case ReportPart::Kind::kPicture:
        if (part.class_chart)
          PaintClassMeansChart(painter, at.rect, classes_);
        else
          PaintClearHistogram(painter, at.rect, histogram_, StyleFor(at.rect.width()));
        break;
      case ReportPart::Kind::kTable: {
        if (at.part != edges_of) {
          edges = ColumnEdges(part, pagination.body.width());
          edges_of = at.part;
        }
        const int cols = static_cast<int>(edges.size()) - 1;
        const bool heading = at.row == 0;
        painter.setFont(heading ? bold : normal);
        // Each cell has its own border, half a pixel inside its edges. The row's frames go in one
        // call and its texts after them, so the pen changes a few times per row, not per cell.
        frames.clear();
        for (int c = 0; c < cols; ++c)
          frames.push_back(QRectF(edges[c], at.rect.top(), edges[c + 1] - edges[c], at.rect.height())
                               .adjusted(border / 2, border / 2, -border / 2, -border / 2));
        if (heading)
          for (const QRectF& frame : frames) painter.fillRect(frame, QColor(235, 235, 235));
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        painter.drawRects(frames.data(), cols);
        painter.setPen(Qt::black);
        for (int c = 0; c < cols; ++c) {
          const QString text = CellText(part, at.row, c);
          if (text.isEmpty()) continue;
          if (!heading && part.flag_column && c == cols - 1) painter.setPen(FlagColour());
          const QRectF cell(edges[c], at.rect.top(), edges[c + 1] - edges[c], at.rect.height());
          const QRectF inner = cell.adjusted(border + padding, border + padding, -border - padding, -border - padding);
          const ShapedText& shaped = glyphs_->Shape(text, heading ? bold : normal, heading, device);
          if (shaped.width <= inner.width()) {
            const QPointF origin(inner.left() + (inner.width() - shaped.width) / 2, inner.top());
            for (const QGlyphRun& run : shaped.runs) painter.drawGlyphRun(origin, run);
          } else {
            // Wrapped as the pagination measured it.
            QTextLayout layout(text, heading ? bold : normal, device);
            WrapCentred(layout, inner.width());
            layout.draw(&painter, inner.topLeft());
          }
        }
        break;
      }
    }
  }
}

}  // namespace vorn

