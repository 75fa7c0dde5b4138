#pragma once
// The report of an export as one list of parts, from which both the PDF and the ODT are
// written: the heading, 一、成绩分析 with the two tables and the histogram, 二、试题难度、区分度分析
// with its table and the paper's two indices, and 三、信度与试题质量. The PDF's pages are laid
// out and drawn from the parts directly (a text document lays a table out far too slowly for
// 65,535 items and cannot address that many pages at print resolution); the ODT is written
// from the same parts (render/report_odt.h).
//
// Lengths of the parts are pixels of 96 per inch (what the ODF writer takes them to be); a
// layout for a printer scales them to the printer's resolution. Needs a QGuiApplication.

#include <QGlyphRun>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

#include "render/clear_histogram.h"
#include "report/report_data.h"

class QImage;
class QPaintDevice;
class QPainter;

namespace vorn {


// A4 with margins of 20 mm; the page number sits in the bottom margin.
struct ReportPageGeometry {
  static constexpr qreal kPageWidthMm = 210;
  static constexpr qreal kPageHeightMm = 297;
  static constexpr qreal kMarginMm = 20;
  static constexpr qreal kFooterBaselineMm = 11;  // from the bottom edge of the page
};

// Makes the report's face the one for Chinese characters in texts of the chart's faces, which
// have none of their own (font fallback would otherwise take any CJK face, often a Japanese
// one). Done once per process; the window's chart benefits as well.
void PreferReportFontForChineseText();

// Name of the chart's picture inside the document (and in the ODT).
inline constexpr const char* kReportChartName = "vorn-histogram.png";
// Name of the class means' chart (only in the report of an exam with a roster).
inline constexpr const char* kReportClassChartName = "vorn-class-means.png";

// The class means of 四、班级对比 as bars, in table order, with the whole grade's mean as a
// dashed line across them, drawn into `rect`.
void PaintClassMeansChart(QPainter& painter, const QRectF& rect, const ReportClasses& classes);

// The report's histogram: the bars of the histogram page with their counts, the bar "<L" of the
// totals below the pass line marked, captioned 分数段 (or 分数 for a histogram by score) and 人数.
HistogramPicture ReportHistogram(const ReportData& data);

// How many times a report was paginated in this process (Paginate): an export of both files
// paginates once, for the PDF; the ODT is written unpaginated.
int ReportLayoutCount();

// One part of the report, in order: a paragraph, a bordered table whose first row is its
// heading, or the histogram's picture. Lengths are pixels of 96 per inch.
struct ReportPart {
  enum class Kind { kParagraph, kTable, kPicture };
  Kind kind = Kind::kParagraph;
  // Paragraph.
  QString text;
  qreal points = 12;
  bool bold = false;
  Qt::Alignment align = Qt::AlignLeft;
  bool page_break = false;  // starts a new page
  qreal space_after = 2;
  // Table: rows of cells (a short row has empty cells), the columns' relative widths, at least
  // `min_rows` rows (empty ones added), the last column in the flags' colour.
  TextTable table;
  int columns = 0;  // the longest row's cells, or the weights' count when that is more
  std::vector<qreal> weights;
  int min_rows = 0;
  bool flag_column = false;
  // Picture: the histogram, or the class means of 四、班级对比.
  QSizeF size;
  bool class_chart = false;
};

// Where a part, or one row of a table, goes on a page: `rect` in device units with the page
// body's top left at 0, 0. A table's heading (row 0) is placed again at the top of every page
// the table continues on.
struct ReportPlacement {
  int part = 0;
  int row = -1;  // the table's row; -1 for a paragraph or the picture
  QRectF rect;
};

struct ReportPagination {
  QSizeF body;
  std::vector<std::vector<ReportPlacement>> pages;
};

class ReportGlyphCache;

// A cell's text shaped for drawing: its glyphs from the line's origin, and its width.
struct ShapedText {
  QList<QGlyphRun> runs;
  qreal width = 0;
};

class ReportDocument {
 public:
  explicit ReportDocument(const ReportData& data);
  ~ReportDocument();
  ReportDocument(const ReportDocument&) = delete;
  ReportDocument& operator=(const ReportDocument&) = delete;

  // The parts the report is made of; both files are written from them.
  const std::vector<ReportPart>& Parts() const { return parts_; }

  // The histogram the report draws and the size of its picture in the document.
  const HistogramPicture& Histogram() const { return histogram_; }
  QSizeF ChartDisplaySize() const { return display_; }

  // The chart as a bitmap of `width` device pixels across the picture's display width (what
  // the ODT embeds; the PDF draws the chart as vectors instead). Null when memory is short.
  QImage ChartBitmap(int width) const;
  // The class means' chart the same way; null without a class section.
  QImage ClassChartBitmap(int width) const;
  bool HasClassChart() const { return classes_.present; }
  QSizeF ClassChartDisplaySize() const { return class_display_; }

  // Lays the parts out on pages of `body` (device units) with the fonts' metrics on `device`
  // (a PDF writer): no table row is cut across pages, a heading never ends a page alone and
  // a table's heading repeats on every page it runs onto. Linear in the rows.
  ReportPagination Paginate(QPaintDevice* device, QSizeF body) const;

  // Draws page `page` of `pagination` with the body's top left at the painter's origin. Keeps
  // the cells' shaped texts for the next pages: one thread at a time. Everything else here
  // only reads the parts, from any number of threads.
  void PaintPage(QPainter& painter, QPaintDevice* device, const ReportPagination& pagination, int page) const;

  // Every character the report draws (the parts' texts and the chart's texts).
  QString DrawnText() const;

 private:
  void Build(const ReportData& data);

  std::vector<ReportPart> parts_;
  QString title_;
  HistogramPicture histogram_;
  QSizeF display_;
  ReportClasses classes_;
  QSizeF class_display_;
  std::unique_ptr<ReportGlyphCache> glyphs_;  // for PaintPage
};

}  // namespace vorn
