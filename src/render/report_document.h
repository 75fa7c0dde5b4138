#pragma once
// The report of an export as one QTextDocument, from which both the PDF and the ODT are
// written: the heading, 一、成绩分析 with the two tables and the histogram, 二、试题难度、区分度分析
// with its table and the paper's two indices, and 三、信度与试题质量.
//
// Lengths in the document are pixels of 96 per inch (what the ODF writer takes them to be);
// a layout for a printer scales them to the printer's resolution. Needs a QGuiApplication.

#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

#include "render/clear_histogram.h"
#include "report/report_data.h"

class QImage;
class QPaintDevice;
class QTextDocument;
class QTextTable;

namespace vorn {

class ReportChartHandler;

// A4 with margins of 20 mm; the page number sits in the bottom margin.
struct ReportPageGeometry {
  static constexpr qreal kPageWidthMm = 210;
  static constexpr qreal kPageHeightMm = 297;
  static constexpr qreal kMarginMm = 20;
  static constexpr qreal kFooterBaselineMm = 11;  // from the bottom edge of the page
};

// The face of every text of the report: Noto Sans CJK SC when installed, else the system's
// sans face (CJK glyphs then come through font fallback).
QString ReportFontFamily();

// Makes the report's face the one for Chinese characters in texts of the chart's faces, which
// have none of their own (font fallback would otherwise take any CJK face, often a Japanese
// one). Done once per process; the window's chart benefits as well.
void PreferReportFontForChineseText();

// Name of the chart's picture inside the document (and in the ODT).
inline constexpr const char* kReportChartName = "vorn-histogram.png";

// The report's histogram: the bars of the histogram page with their counts, the bar "<L" of the
// totals below the pass line marked, captioned 分数段 (or 分数 for a histogram by score) and 人数.
HistogramPicture ReportHistogram(const ReportData& data);

// How many times a report document was paginated in this process (LayOutForDevice): an export
// of both files paginates once, for the PDF; the ODT is written unpaginated.
int ReportLayoutCount();

class ReportDocument {
 public:
  explicit ReportDocument(const ReportData& data);
  ~ReportDocument();
  ReportDocument(const ReportDocument&) = delete;
  ReportDocument& operator=(const ReportDocument&) = delete;

  QTextDocument& Document() { return *doc_; }
  const QTextDocument& Document() const { return *doc_; }

  // The histogram the report draws and the size of its picture in the document.
  const HistogramPicture& Histogram() const { return histogram_; }
  QSizeF ChartDisplaySize() const { return display_; }

  // The chart as a bitmap of `width` device pixels across the picture's display width (what
  // the ODT embeds; the PDF draws the chart as vectors instead). Null when memory is short.
  QImage ChartBitmap(int width) const;

  // Puts the chart's bitmap at 300 dots per inch into the document as its picture, for a
  // writer that embeds pictures (the ODT). Done once; the PDF never needs it.
  void EmbedChartBitmap();

  // Paginates for `device` (a printer or PDF writer): its resolution becomes the layout's,
  // the page body is `body` in device units and the chart is drawn as vectors at any scale.
  // Returns the number of pages. The document is laid out by nothing else.
  int LayOutForDevice(QPaintDevice* device, QSizeF body);

  // Every character the report draws (the document's text and the chart's texts).
  QString DrawnText() const;

  // The tables in document order (for tests and diagnostics).
  const std::vector<QTextTable*>& Tables() const { return tables_; }

 private:
  void Build(const ReportData& data);

  std::unique_ptr<QTextDocument> doc_;
  HistogramPicture histogram_;
  QSizeF display_;
  ReportChartHandler* handler_ = nullptr;  // owned by the document
  std::vector<QTextTable*> tables_;
};

}  // namespace vorn
