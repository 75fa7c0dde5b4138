// The report's document at the format's limits: 255 items and thousands of bars paginate on A4
// without cutting a table row, repeat the table headings on every page and keep every row; the
// order of the report's parts; the chart picture at print resolution.

#include "render/report_document.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <cstdio>
#include <map>
#include <string>

#include "render/clear_histogram.h"
#include "common/text.h"
#include "render/report_writer_qt.h"
#include "report/report_data.h"
#include "support/gui_application.h"

namespace vorn {
namespace {

using testing::EnsureGuiApplication;

std::string Key(int group, int item) { return ZeroPad(FormatInt(group), 3) + "-" + ZeroPad(FormatInt(item), 3); }

// The data of an exam at the limits: 215 objective and 40 subjective items, a histogram by score
// of `bars` bars, the quality tables of every item and every option.
ReportData LargeReport(int bars) {
  ReportData d;
  d.title = "________年第____学期__________考核分析结果";
  d.chart_title = "考核成绩分布图";
  d.student_count = 65531;
  d.percentage_base = 65531;
  for (int i = 0; i < bars; ++i)
    d.bars.push_back({FormatFixed(i * 0.01 + 20, 2), static_cast<double>(1 + i % 37), Rgb(40 + i % 200, 90, 160)});
  d.distribution = {{"分数段", "人数", "百分比", "分数段", "人数", "百分比"}};
  const int h = (bars + 1) / 2;
  for (int r = 0; r < h; ++r) {
    std::vector<std::string> row{d.bars[r].label, FormatInt(static_cast<long long>(d.bars[r].value)), "1.0%"};
    if (h + r < bars) {
      row.push_back(d.bars[h + r].label);
      row.push_back(FormatInt(static_cast<long long>(d.bars[h + r].value)));
      row.push_back("1.0%");
    }
    d.distribution.push_back(row);
  }
  d.indicators = {{"指标", "数值", "指标", "数值"},
                  {"平均分", "61.20", "标准差", "12.30"},
                  {"最高分", "99.00", "方  差", "151.29"},
                  {"最低分", "3.00", "第5%分位数", "40.00"},
                  {"中位数", "62.00", "第95%分位数", "82.00"}};
  std::vector<std::string> keys;
  for (int i = 1; i <= 215; ++i) keys.push_back(Key(1 + (i - 1) / 50, 1 + (i - 1) % 50));
  for (int i = 1; i <= 40; ++i) keys.push_back(Key(6 + (i - 1) / 25, 1 + (i - 1) % 25));
  d.difficulty = {{"题号", "难度系数", "区分度", "题号", "难度系数", "区分度"}};
  const std::size_t g = (keys.size() + 1) / 2;
  for (std::size_t r = 0; r < g; ++r) {
    std::vector<std::string> row{keys[r], "0.55", "0.41"};
    if (g + r < keys.size()) row.insert(row.end(), {keys[g + r], "0.62", "0.38"});
    d.difficulty.push_back(row);
  }
  d.paper_difficulty = {"试卷难度", "0.58"};
  d.paper_discrimination = {"试卷区分度", "0.40"};
  d.quality.figures = {{"信度系数 (Cronbach α)", "0.912"}, {"测量标准误", "3.711"}, {"偏度", "-0.214"},
                       {"峰度", "0.105"}};
  d.quality.items = {{"题号", "平均分", "难度", "区分度", "校正题总相关", "标记"}};
  d.quality.distractors = {{"题号", "选项", "高分组", "低分组", "标记"}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    d.quality.items.push_back({keys[i], "2.10", "0.70", "0.15", "0.210", i % 7 == 0 ? "区分度低" : ""});
    if (i < 215)
      for (const char* option : {"A", "B", "C", "D"})
        d.quality.distractors.push_back({keys[i], option, "25.0%", "25.0%", ""});
  }
  d.quality.notes = {"说明：高分组与低分组各为总分最高与最低的 27% 的学生。"};
  return d;
}

// The report's texts in order, a table's cells row by row, the picture as U+FFFC.
QString PlainText(const ReportDocument& report) {
  QString text;
  for (const ReportPart& p : report.Parts()) {
    if (p.kind == ReportPart::Kind::kPicture) text += QChar(0xFFFC);
    text += p.text + QLatin1Char('\n');
    for (const auto& row : p.table)
      for (const std::string& cell : row) text += QString::fromStdString(cell) + QLatin1Char('\n');
  }
  return text;
}

std::vector<const ReportPart*> Tables(const ReportDocument& report) {
  std::vector<const ReportPart*> out;
  for (const ReportPart& p : report.Parts())
    if (p.kind == ReportPart::Kind::kTable) out.push_back(&p);
  return out;
}

class ReportDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGuiApplication(); }
};

// Every table row of the pagination, in page order: on which page and where.
struct PlacedRow {
  int page;
  QRectF rect;
};

TEST_F(ReportDocumentTest, LargeReportPaginatesWithoutCuttingARow) {
  QElapsedTimer timer;
  timer.start();
  ReportDocument report(LargeReport(2000));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(1200);
  const qreal mm = 1200 / 25.4;
  const QSizeF body((210 - 40) * mm, (297 - 40) * mm);
  const ReportPagination pagination = report.Paginate(&writer, body);
  const int pages = static_cast<int>(pagination.pages.size());
  std::printf("[ layout   ] 255 items, 2000 bars: %d pages in %lld ms\n", pages, static_cast<long long>(timer.elapsed()));
  EXPECT_GT(pages, 40);

  // Each table row lies inside one page's body, once, in order; the heading opens every page the
  // table runs onto.
  std::map<int, std::vector<std::pair<int, PlacedRow>>> rows;  // part -> (row, where)
  for (int p = 0; p < pages; ++p) {
    qreal bottom = 0;
    for (const ReportPlacement& at : pagination.pages[static_cast<std::size_t>(p)]) {
      EXPECT_GE(at.rect.top(), bottom - 1e-6) << "page " << p + 1;
      EXPECT_LE(at.rect.bottom(), body.height() + 1e-6) << "page " << p + 1;
      bottom = at.rect.bottom();
      if (at.row >= 0) rows[at.part].push_back({at.row, {p, at.rect}});
    }
  }
  std::vector<int> sizes;
  int rows_checked = 0;
  for (const auto& [part, placed] : rows) {
    const ReportPart& table = report.Parts()[static_cast<std::size_t>(part)];
    ASSERT_EQ(table.kind, ReportPart::Kind::kTable);
    int next = 1, page = placed.front().second.page;
    EXPECT_EQ(placed.front().first, 0);
    for (std::size_t i = 1; i < placed.size(); ++i) {
      const auto& [row, where] = placed[i];
      if (row == 0) {  // the heading again, at the top of the next page
        EXPECT_EQ(where.page, page + 1);
        EXPECT_EQ(where.rect.top(), 0);
        page = where.page;
        continue;
      }
      EXPECT_EQ(row, next) << "part " << part;
      EXPECT_EQ(where.page, page) << "part " << part << " row " << row;
      ++next;
      ++rows_checked;
    }
    sizes.push_back(next);
    if (HasFailure()) return;
  }
  // distribution, indicators, difficulty, figures, items, options
  EXPECT_EQ(sizes, (std::vector<int>{1001, 5, 129, 3, 256, 861}));
  EXPECT_GT(rows_checked, 2000);
}

// Every total of 0.00 to 100.00 its own bar (a histogram by score of a large year): the PDF and
// the ODT are still made, with every item. The time is printed, not judged.
TEST_F(ReportDocumentTest, TenThousandBarsStillGiveBothFiles) {
  QElapsedTimer timer;
  timer.start();
  ReportDocument report(LargeReport(10001));
  std::string error;
  const QByteArray pdf = RenderReportPdf(report, error);
  ASSERT_FALSE(pdf.isEmpty()) << error;
  const qint64 pdf_ms = timer.restart();
  const QByteArray odt = RenderReportOdt(report, error);
  ASSERT_FALSE(odt.isEmpty()) << error;
  std::printf("[ render   ] 10001 bars, 255 items: PDF %lld KB in %lld ms, ODT %lld KB in %lld ms\n",
              static_cast<long long>(pdf.size() / 1024), static_cast<long long>(pdf_ms),
              static_cast<long long>(odt.size() / 1024), static_cast<long long>(timer.elapsed()));
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
  EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
  EXPECT_TRUE(odt.startsWith("PK"));
  const std::vector<const ReportPart*> tables = Tables(report);
  ASSERT_FALSE(tables.empty());
  EXPECT_EQ(tables[0]->table.size(), 5002u);
  EXPECT_TRUE(report.DrawnText().contains(QStringLiteral("007-015")));
}

TEST_F(ReportDocumentTest, PartsComeInTheOrderOfTheReportScript) {
  ReportDocument report(LargeReport(9));
  const QString text = PlainText(report);
  qsizetype at = -1;
  for (const char* part : {"________年第____学期__________考核分析结果", "一、成绩分析", "统计人数：65531",
                           "参加考试人数：", "1、成绩分布情况", "分数段", "2、统计指标分析", "第95%分位数",
                           "\xEF\xBF\xBC",  // the chart's picture
                           "二、试题难度、区分度分析", "007-015", "试卷难度：0.58", "试卷区分度：0.40",
                           "三、信度与试题质量", "信度系数 (Cronbach α)", "区分度低", "高分组", "说明："}) {
    const qsizetype next = text.indexOf(QString::fromUtf8(part), at + 1);
    EXPECT_GT(next, at) << part;
    at = std::max(at, next);
  }
  // 统计人数 as the script types it: 32 blanks before 参加考试人数.
  EXPECT_TRUE(text.contains(QStringLiteral("统计人数：65531") + QString(32, QLatin1Char(' ')) +
                            QStringLiteral("参加考试人数：")));
  // 二 starts a new page; the title and the section headings in their sizes.
  auto paragraph = [&report](const char* text) -> const ReportPart* {
    for (const ReportPart& p : report.Parts())
      if (p.kind == ReportPart::Kind::kParagraph && p.text.contains(QString::fromUtf8(text))) return &p;
    return nullptr;
  };
  ASSERT_TRUE(paragraph("二、试题难度、区分度分析") && paragraph("一、成绩分析") && paragraph("考核分析结果"));
  EXPECT_TRUE(paragraph("二、试题难度、区分度分析")->page_break);
  EXPECT_FALSE(paragraph("一、成绩分析")->page_break);
  EXPECT_EQ(paragraph("一、成绩分析")->points, 14);
  const ReportPart* title = paragraph("考核分析结果");
  EXPECT_EQ(title->points, 16);
  EXPECT_TRUE(title->bold);
  EXPECT_EQ(title->align & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

// The histogram of the report is the clear one: the page's bars with their counts, the bar of
// the totals below the pass line marked, a count axis and captions.
TEST_F(ReportDocumentTest, HistogramKeepsTheBarsAndMarksThePassLine) {
  ReportData data = LargeReport(0);
  data.bars = {{"<60", 12}, {"[60-70)", 30}, {"[70-80)", 7}, {"[80-90]", 0}};
  const HistogramPicture segments = ReportHistogram(data);
  EXPECT_EQ(segments.title, "考核成绩分布图");
  EXPECT_EQ(segments.x_caption, "分数段");
  EXPECT_EQ(segments.y_caption, "人数");
  ASSERT_EQ(segments.bars.size(), 4u);
  const bool marked[] = {true, false, false, false};
  const std::uint64_t counts[] = {12, 30, 7, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(segments.bars[i].label, data.bars[i].label);
    EXPECT_EQ(segments.bars[i].count, counts[i]) << i;
    EXPECT_EQ(segments.bars[i].pass_line, marked[i]) << i;
  }
  // By score no bar stands for the totals below the pass line.
  const HistogramPicture scores = ReportHistogram(LargeReport(5));
  EXPECT_EQ(scores.x_caption, "分数");
  for (const HistogramPicture::Bar& b : scores.bars) EXPECT_FALSE(b.pass_line) << b.label;
}

// Drawn at 300 dots per inch for the ODT: the tallest bar in the ordinary fill, the marked bar
// in its own fill and never in the ordinary one.
TEST_F(ReportDocumentTest, HistogramBitmapShowsTheMarkedBar) {
  ReportData data = LargeReport(0);
  data.bars = {{"<60", 12}, {"[60-70)", 30}, {"[70-80)", 7}};
  ReportDocument report(data);
  const QImage image = report.ChartBitmap(1875);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1875, 1203));
  ClearHistogramStyle style;
  style.dpi = 300;
  style.font_family = ReportFontFamily();
  const ClearHistogramLayout L = LayoutClearHistogram(QRectF(0, 0, 1875, 1203), report.Histogram(), style);
  ASSERT_EQ(L.bars.size(), 3u);
  EXPECT_TRUE(L.bars[0].pass_line);
  EXPECT_DOUBLE_EQ(L.bars[1].rect.top(), L.plot.top() + (L.plot.height() * (L.top - 30) / L.top));
  auto count = [&image](const QRectF& r, QRgb colour) {
    int n = 0;
    for (int y = static_cast<int>(r.top()) + 3; y < static_cast<int>(r.bottom()) - 3; ++y)
      for (int x = static_cast<int>(r.left()) + 3; x < static_cast<int>(r.right()) - 3; ++x)
        n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
  };
  EXPECT_GT(count(L.bars[1].rect, kHistogramBarFill), 100);
  EXPECT_GT(count(L.bars[0].rect, kPassLineFill), 100);
  EXPECT_EQ(count(L.bars[0].rect, kHistogramBarFill), 0);
  EXPECT_EQ(count(L.bars[2].rect, kPassLineFill), 0);
  // Its texts are drawn text of the report (the PDF's text maps are made from them).
  const QString drawn = report.DrawnText();
  for (const char* t : {"考核成绩分布图", "人数", "分数段", "不及格", "[60-70)"})
    EXPECT_TRUE(drawn.contains(QString::fromUtf8(t))) << t;
}

TEST_F(ReportDocumentTest, ManyBarsKeepThePictureSize) {
  ReportDocument few(LargeReport(20));
  ReportDocument many(LargeReport(2000));
  EXPECT_EQ(many.ChartDisplaySize(), few.ChartDisplaySize());
  EXPECT_EQ(many.Histogram().bars.size(), 2000u);
  EXPECT_FALSE(many.ChartBitmap(1875).isNull());
}

// Only the PDF paginates, once; the ODT is written without a layout.
TEST_F(ReportDocumentTest, OnlyThePdfPaginates) {
  ReportDocument report(LargeReport(40));
  std::string error;
  const int before = ReportLayoutCount();
  ASSERT_FALSE(RenderReportOdt(report, error).isEmpty()) << error;
  EXPECT_EQ(ReportLayoutCount(), before);

  ASSERT_FALSE(RenderReportPdf(report, error).isEmpty()) << error;
  EXPECT_EQ(ReportLayoutCount(), before + 1);
}

// A text wider than its column wraps: its row grows by whole lines, the others stay one line.
TEST_F(ReportDocumentTest, AWrappedCellMakesItsRowTaller) {
  ReportData d = LargeReport(3);
  d.quality.items = {{"题号", "平均分", "难度", "区分度", "校正题总相关", "标记"},
                     {"001-001", "2.10", "0.70", "0.15", "0.210", ""},
                     {"001-002", "2.10", "0.70", "0.15", "0.210", "区分度低于0.2; 得分率高于0.9; 干扰项高分组多选"},
                     {"001-003", "2.10", "0.70", "0.15", "0.210", "区分度低于0.2"}};
  ReportDocument report(d);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(1200);
  const ReportPagination pagination = report.Paginate(&writer, QSizeF(170 * 1200 / 25.4, 257 * 1200 / 25.4));
  const std::vector<const ReportPart*> tables = Tables(report);
  ASSERT_EQ(tables.size(), 6u);
  std::vector<qreal> heights;
  for (const auto& page : pagination.pages)
    for (const ReportPlacement& at : page)
      if (&report.Parts()[at.part] == tables[4] && at.row > 0) heights.push_back(at.rect.height());
  ASSERT_EQ(heights.size(), 3u);
  EXPECT_EQ(heights[0], heights[2]);
  QFont cell_font(ReportFontFamily());
  cell_font.setPointSizeF(10.5);
  const qreal line = QFontMetricsF(cell_font, &writer).height();
  const qreal extra = heights[1] - heights[0];
  EXPECT_GT(extra, 0.9 * line);
  EXPECT_NEAR(extra / line, std::round(extra / line), 0.01);
}

TEST_F(ReportDocumentTest, AnEmptyExportStillMakesAReport) {
  ReportData d;
  d.title = "________年第____学期__________考核分析结果";
  d.distribution = {{"分数段", "人数", "百分比", "分数段", "人数", "百分比"}};
  d.indicators = {{"指标", "数值", "指标", "数值"}};
  d.difficulty = {{"题号", "难度系数", "区分度", "题号", "难度系数", "区分度"}};
  d.quality.unavailable = "没有学生成绩，无法计算信度。";
  ReportDocument report(d);
  const QString text = PlainText(report);
  EXPECT_TRUE(text.contains(QStringLiteral("统计人数：0")));
  EXPECT_TRUE(text.contains(QStringLiteral("没有学生成绩，无法计算信度。")));
  EXPECT_FALSE(text.contains(QStringLiteral("试卷难度")));
  const std::vector<const ReportPart*> tables = Tables(report);
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[1]->min_rows, 5);  // the script always copies five rows of 统计指标分析
  ReportPagination pagination;
  {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    pagination = report.Paginate(&writer, QSizeF(8000, 12000));
  }
  int indicator_rows = 0;
  for (const auto& page : pagination.pages)
    for (const ReportPlacement& at : page) indicator_rows += &report.Parts()[at.part] == tables[1];
  EXPECT_EQ(indicator_rows, 5);
  std::string error;
  EXPECT_FALSE(RenderReportPdf(report, error).isEmpty()) << error;
  EXPECT_FALSE(RenderReportOdt(report, error).isEmpty()) << error;
}

}  // namespace
}  // namespace vorn
