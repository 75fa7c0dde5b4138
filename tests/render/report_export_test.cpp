// The native report of a real export: 加载考试, 统计 and 导出 of the small exam through the pages,
// then the PDF read back with pdftotext and the ODT unpacked; what the report refuses to
// overwrite, and what a folder that cannot be written leaves behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/workspace.h"
#include "common/text.h"
#include "pages/paper_setup_page.h"
#include "pages/grading_page.h"
#include "render/report_document.h"
#include "render/report_writer_qt.h"
#include "pages/export.h"
#include "report/report_writer.h"
#include "pages/run_figures.h"
#include "stats/reliability.h"
#include "support/exam_pages.h"
#include "support/gui_application.h"
#include "support/scripted_ui.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::EnsureGuiApplication;
using testing::Json;
using testing::kSmallExam;
using testing::ReadFileBytes;
using testing::ScriptedUi;
using testing::ShellQuote;
using testing::SmallExamExpected;

const std::string kTitle = "________年第____学期__________考核分析结果";

// Standard output of a shell command; `ok` tells whether it exited with 0.
std::string Shell(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    if (ok) *ok = false;
    return out;
  }
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(p);
  if (ok) *ok = status == 0;
  return out;
}

std::string PdfText(const fs::path& pdf) {
  bool ok = false;
  std::string text = Shell("pdftotext -enc UTF-8 " + ShellQuote(pdf.string()) + " - 2>&1", &ok);
  EXPECT_TRUE(ok) << text;
  return text;
}

std::string OdtMember(const fs::path& odt, const std::string& member) {
  bool ok = false;
  std::string text = Shell("/usr/bin/python3 -c 'import sys, zipfile; "
                         "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' " +
                             ShellQuote(odt.string()) + " " + ShellQuote(member) + " 2>&1",
                         &ok);
  EXPECT_TRUE(ok) << text;
  return text;
}

// What the report must show of the small exam, from the independently computed results: the
// titles, n, and one value of each table.
struct ExpectedTexts {
  std::vector<std::string> titles;
  std::string count_line;
  std::string distribution_label, distribution_percent;  // a row of 成绩分布情况
  std::string indicator_label, indicator_value;          // 平均分 of 统计指标分析
  std::string item_label, item_difficulty;               // an item of 试题难度、区分度分析
  std::string paper_difficulty, paper_discrimination;
  std::string alpha;                   // 信度系数 of 三
  std::string item_key, item_rest;     // an item of 三's item table
};

// The reliability figures the report must show, as the reliability of the pages gives them.
void AddQualityTexts(PageFramework& fw, ExpectedTexts& t) {
  const ReliabilityReport r = ComputeReliability(fw);
  ASSERT_EQ(r.students, 30);
  const auto rows = ReliabilitySummaryRows(r);
  ASSERT_GT(rows.size(), 2u);
  t.titles.push_back(rows[2].first);
  t.alpha = rows[2].second;
  ASSERT_FALSE(r.item_quality.empty());
  const std::vector<std::string> item = ItemQualityRow(r.item_quality.back());
  t.item_key = item[0];
  t.item_rest = item[5];
}

ExpectedTexts SmallExamTexts() {
  const Json& e = SmallExamExpected();
  ExpectedTexts t;
  t.titles = {kTitle, "一、成绩分析", "1、成绩分布情况", "2、统计指标分析", "二、试题难度、区分度分析",
              "三、信度与试题质量"};
  int n = 0;
  for (const Json& b : e["histogram_by_segment"].items) n += static_cast<int>(b[1].number);
  t.count_line = "统计人数：" + std::to_string(n);
  const Json& bar = e["histogram_by_segment"][1];
  t.distribution_label = bar[0].text;
  t.distribution_percent = FormatFixed(bar[1].number * 100 / n, 1) + "%";
  const Json& list = e["statistics_list"];
  t.indicator_label = list[2][0].text;
  t.indicator_value = list[2][1].text;
  const Json& item = e["objective_items"][1];
  t.item_label = item[0].text;
  t.item_difficulty = item[item.size() - 2].text;
  t.paper_difficulty = list[list.size() - 2][0].text + "：" + list[list.size() - 2][1].text;
  t.paper_discrimination = list[list.size() - 1][0].text + "：" + list[list.size() - 1][1].text;
  return t;
}

class ReportExport : public testing::ExamPagesTest {
 protected:
  ReportExport() : ExamPagesTest("vorn-report") {}

  static void SetUpTestSuite() {
    EnsureGuiApplication();
    InstallNativeReportWriter();
  }
  static void TearDownTestSuite() { InstallReportWriter(nullptr); }

  void SetUp() override {
    SetReportFormatsSetting(kReportBoth);
    ExamPagesTest::SetUp();
  }
  void TearDown() override {
    SetReportFormatsSetting(kReportBoth);
    ExamPagesTest::TearDown();
  }

  void LoadAndGrade(const std::string& exam = kSmallExam) {
    auto* setup = fw_.FindPageAs<PaperSetupPage>(kPageSetup);
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(setup->LoadExamWorkbook(exam));
    ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
    fw_.FindPageAs<GradingPage>(kPageGrading)->Grade();
  }

  // 导出 with the chooser answered by `result`; returns what the export returned.
  // Exports what the pages show: the question about stale or missing results is answered 否.
  std::string Export(const fs::path& result) {
    if (!fw_.Session().IsRunCurrent()) ui_.answers.push_back(MsgResult::kNo);
    ui_.files.push_back(result.string());
    EXPECT_TRUE(fw_.ActivatePage(kPageStatistics));
    return ExportResults(fw_);
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const MessageRequest& m : ui_.messages)
      if (m.icon == MsgIcon::kError) out.push_back(m.text);
    return out;
  }
};

TEST_F(ReportExport, PdfHasTheTitlesTheCountAndAValueOfEveryTable) {
  LoadAndGrade();
  const fs::path result = dir_ / "期中-统计结果.xls";
  ASSERT_EQ(Export(result), result.string());
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  ASSERT_TRUE(fs::exists(dir_ / "期中-统计结果.pdf"));

  const std::string text = PdfText(dir_ / "期中-统计结果.pdf");
  ExpectedTexts e = SmallExamTexts();
  AddQualityTexts(fw_, e);
  for (const std::string& title : e.titles) EXPECT_NE(text.find(title), std::string::npos) << title;
  EXPECT_NE(text.find(e.count_line), std::string::npos) << e.count_line;
  EXPECT_NE(text.find("参加考试人数："), std::string::npos);
  for (const std::string& v : {e.distribution_label, e.distribution_percent, e.indicator_label, e.indicator_value,
                               e.item_label, e.item_difficulty, e.paper_difficulty, e.paper_discrimination, e.alpha,
                               e.item_key, e.item_rest})
    EXPECT_NE(text.find(v), std::string::npos) << v << "\n" << text;
  // 二 starts on a page of its own, and every page carries its number.
  bool ok = false;
  const std::string info = Shell("pdfinfo " + ShellQuote((dir_ / "期中-统计结果.pdf").string()), &ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(info.find("A4"), std::string::npos) << info;
  const std::size_t pages_at = info.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos);
  const int pages = std::atoi(info.c_str() + pages_at + 6);
  EXPECT_GE(pages, 2);
  for (int p = 1; p <= pages; ++p) {
    const std::string footer = "第 " + std::to_string(p) + " 页，共 " + std::to_string(pages) + " 页";
    EXPECT_NE(text.find(footer), std::string::npos) << footer;
  }
  const std::size_t page_one_end = text.find('\f');
  ASSERT_NE(page_one_end, std::string::npos);
  EXPECT_LT(text.find("2、统计指标分析"), page_one_end);
  EXPECT_GT(text.find("二、试题难度、区分度分析"), page_one_end);
}

TEST_F(ReportExport, PdfEmbedsItsChineseFont) {
  LoadAndGrade();
  ASSERT_FALSE(Export(dir_ / "r.xls").empty());
  bool ok = false;
  const std::string fonts = Shell("pdffonts " + ShellQuote((dir_ / "r.pdf").string()), &ok);
  ASSERT_TRUE(ok) << fonts;
  // Every font line ("name type encoding emb sub uni object ID") says emb yes.
  std::istringstream lines(fonts);
  std::string line;
  int font_lines = 0;
  bool cjk = false;
  while (std::getline(lines, line)) {
    if (line.rfind("name", 0) == 0 || line.rfind("----", 0) == 0 || line.empty()) continue;
    ++font_lines;
    if (line.find("CJK") != std::string::npos) cjk = true;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    ASSERT_GE(w.size(), 5u) << line;
    EXPECT_EQ(w[w.size() - 5], "yes") << line;  // emb, counted from the right: emb sub uni num gen
  }
  EXPECT_GT(font_lines, 0) << fonts;
  EXPECT_TRUE(cjk) << fonts;
}

TEST_F(ReportExport, OdtHasTheSameTextsAndTheChartPicture) {
  LoadAndGrade();
  const fs::path result = dir_ / "期中-统计结果.xls";
  ASSERT_FALSE(Export(result).empty());
  const fs::path odt = dir_ / "期中-统计结果.odt";
  ASSERT_TRUE(fs::exists(odt));
  EXPECT_EQ(OdtMember(odt, "mimetype"), "application/vnd.oasis.opendocument.text");
  // A word processor knows the package by its first member, stored as it is; every XML member
  // parses, and the manifest names every member.
  bool ok = false;
  const std::string check = Shell(
      "/usr/bin/python3 -c 'import sys, zipfile, xml.dom.minidom as m\n"
      "z = zipfile.ZipFile(sys.argv[1]); first = z.infolist()[0]\n"
      "assert first.filename == \"mimetype\" and first.compress_type == 0, first\n"
      "[m.parseString(z.read(n)) for n in z.namelist() if n.endswith(\".xml\")]\n"
      "listed = m.parseString(z.read(\"META-INF/manifest.xml\")).getElementsByTagName(\"manifest:file-entry\")\n"
      "paths = {e.getAttribute(\"manifest:full-path\") for e in listed}\n"
      "missing = [n for n in z.namelist() if n not in paths and n not in (\"mimetype\", \"META-INF/manifest.xml\")]\n"
      "assert not missing, missing\n"
      "print(\"fine\")' " + ShellQuote(odt.string()) + " 2>&1",
      &ok);
  EXPECT_TRUE(ok) << check;
  EXPECT_EQ(check, "fine\n");
  const std::string xml = OdtMember(odt, "content.xml");
  ExpectedTexts e = SmallExamTexts();
  AddQualityTexts(fw_, e);
  for (const std::string& title : e.titles) EXPECT_NE(xml.find(title), std::string::npos) << title;
  EXPECT_NE(xml.find(e.count_line), std::string::npos) << e.count_line;
  for (const std::string& v : {e.distribution_label, e.distribution_percent, e.indicator_label, e.indicator_value,
                               e.item_label, e.item_difficulty, e.paper_difficulty, e.paper_discrimination, e.alpha,
                               e.item_key, e.item_rest}) {
    std::string escaped;  // "<60" is written as "&lt;60"
    for (char c : v) escaped += c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;") : std::string(1, c);
    EXPECT_NE(xml.find(escaped), std::string::npos) << v;
  }
  // Bordered tables and the Chinese face: every cell style a table names is defined and draws
  // a border, and the texts name the report's face.
  int cell_styles = 0;
  for (std::size_t at = xml.find("table:style-name=\"TB"); at != std::string::npos;
       at = xml.find("table:style-name=\"TB", at + 1)) {
    const std::size_t start = at + 18, end = xml.find('"', start);
    const std::string name = xml.substr(start, end - start);
    const std::size_t def = xml.find("style:name=\"" + name + "\"");
    ASSERT_NE(def, std::string::npos) << name;
    const std::size_t def_end = xml.find("</style:style>", def);
    EXPECT_NE(xml.substr(def, def_end - def).find("fo:border=\""), std::string::npos) << name;
    ++cell_styles;
  }
  EXPECT_GT(cell_styles, 20);
  // Every table marks its heading row, which a word processor repeats on each page; the pages
  // carry their numbers in the footer.
  auto count = [&xml](const std::string& what) {
    int n = 0;
    for (std::size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_GE(count("<table:table "), 6);
  EXPECT_EQ(count("<table:table-header-rows>"), count("<table:table "));
  const std::string styles = OdtMember(odt, "styles.xml");
  EXPECT_NE(styles.find("<text:page-number"), std::string::npos);
  EXPECT_NE(styles.find("fo:page-width=\"210mm\""), std::string::npos);
  EXPECT_NE(xml.find("fo:font-family=\"" + ReportFontFamily().toStdString() + "\""), std::string::npos);

  // The histogram travels as a picture inside the package, big enough for print.
  const std::size_t at = xml.find("xlink:href=\"Pictures/");
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = xml.find('"', at + 12);
  const std::string picture = xml.substr(at + 12, end - at - 12);
  const std::string png = OdtMember(odt, picture);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const unsigned width = (unsigned(uint8_t(png[16])) << 24) | (unsigned(uint8_t(png[17])) << 16) |
                         (unsigned(uint8_t(png[18])) << 8) | unsigned(uint8_t(png[19]));
  EXPECT_GE(width, 1500u);  // 300 dots per inch across the picture's 6.25 inches
}

TEST_F(ReportExport, FormatsSettingDecidesWhichFilesAreWritten) {
  LoadAndGrade();
  // The report is paginated once per export, for the PDF; the ODT needs no pages of its own.
  struct Case {
    unsigned formats;
    bool pdf, odt;
    int layouts;
  };
  for (const Case& c : {Case{kReportPdf, true, false, 1}, Case{kReportOdt, false, true, 0},
                        Case{kReportNone, false, false, 0}, Case{kReportBoth, true, true, 1}}) {
    const std::string name = "f" + std::to_string(c.formats);
    SetReportFormatsSetting(c.formats);
    const int layouts = ReportLayoutCount();
    ASSERT_FALSE(Export(dir_ / (name + ".xls")).empty());
    EXPECT_EQ(fs::exists(dir_ / (name + ".pdf")), c.pdf) << c.formats;
    EXPECT_EQ(fs::exists(dir_ / (name + ".odt")), c.odt) << c.formats;
    EXPECT_EQ(ReportLayoutCount() - layouts, c.layouts) << c.formats;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ReportExport, AReportThatCannotBeWrittenIsReportedAndTheWorkbookStays) {
  LoadAndGrade();
  // A folder named like the PDF takes the place of the file: the rename cannot replace it.
  fs::create_directories(dir_ / "r.pdf");
  const fs::path result = dir_ / "r.xls";
  ASSERT_EQ(Export(result), result.string());
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(StartsWith(errors[0], "报告生成失败：")) << errors[0];
  EXPECT_NE(errors[0].find((dir_ / "r.pdf").string() + "："), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("统计结果工作簿已保存：" + result.string()), std::string::npos) << errors[0];
  XlsWorkbook book;
  EXPECT_TRUE(book.OpenFile(result.string()));
  EXPECT_EQ(book.SheetCount(), 3u);
  EXPECT_TRUE(fs::is_directory(dir_ / "r.pdf"));
  EXPECT_TRUE(fs::exists(dir_ / "r.odt"));  // the other format is still written
  for (const auto& entry : fs::directory_iterator(dir_))  // no temporary file left behind
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(ReportExport, AMissingFolderGivesAClearReason) {
  LoadAndGrade();
  QtReportWriter writer;
  std::string error;
  ReportData data;
  data.title = kTitle;
  const std::string base = (dir_ / "no-such-folder" / "r").string();
  EXPECT_FALSE(writer.Write(data, base, kReportBoth, error));
  EXPECT_NE(error.find(base + ".pdf：文件夹不存在（" + (dir_ / "no-such-folder").string() + "）"), std::string::npos)
      << error;
  EXPECT_EQ(writer.LastSaveFailure().cause, SaveCause::kFolderMissing);
  EXPECT_NE(error.find(base + ".odt："), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

TEST_F(ReportExport, NeverReplacesTheExamOrTheResultWorkbook) {
  // An exam whose name is what the report would be called, and a report name that is another
  // name of the result workbook: both stay as they are.
  const fs::path exam = dir_ / "期中.pdf";
  fs::copy_file(kSmallExam, exam);
  LoadAndGrade(exam.string());
  const std::string exam_bytes = ReadFileBytes(exam);
  ASSERT_FALSE(Export(dir_ / "期中.xls").empty());
  std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(exam.string() + "：这是考试文件，报告不会覆盖它"), std::string::npos) << errors[0];
  EXPECT_EQ(ReadFileBytes(exam), exam_bytes);
  EXPECT_TRUE(fs::exists(dir_ / "期中.odt"));

  // A report name that leads to the result workbook (a link left from earlier work).
  fs::create_symlink("结果.XLS", dir_ / "结果.odt");
  ui_.messages.clear();
  SetReportFormatsSetting(kReportOdt);
  ASSERT_FALSE(Export(dir_ / "结果.XLS").empty());  // the chooser's answer keeps its case
  errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find((dir_ / "结果.odt").string() + "：这是统计结果工作簿，报告不会覆盖它"), std::string::npos)
      << errors[0];
  XlsWorkbook book;
  EXPECT_TRUE(book.OpenFile((dir_ / "结果.XLS").string()));
  EXPECT_TRUE(fs::is_symlink(dir_ / "结果.odt"));
}

TEST_F(ReportExport, ReliabilityOnlyForTheAnswersThatWereGraded) {
  // After a load without 统计 there is nothing to analyse.
  auto* setup = fw_.FindPageAs<PaperSetupPage>(kPageSetup);
  ASSERT_TRUE(setup->LoadExamWorkbook(kSmallExam));
  SetReportFormatsSetting(kReportPdf);
  ASSERT_FALSE(Export(dir_ / "loaded.xls").empty());
  std::string text = PdfText(dir_ / "loaded.pdf");
  EXPECT_NE(text.find("统计人数：0"), std::string::npos);
  EXPECT_NE(text.find("尚未统计"), std::string::npos) << text;
  EXPECT_EQ(text.find("信度系数"), std::string::npos);

  // A student added after 统计 is not in the statistics: the report asks for a new 统计
  // rather than mixing the two.
  ASSERT_TRUE(fw_.ActivatePage(kPageGrading));
  auto* grading = fw_.FindPageAs<GradingPage>(kPageGrading);
  grading->Grade();
  GridTable& answers = grading->AnswerTable();
  ASSERT_GE(answers.InsertRow("99999"), 0);
  ASSERT_FALSE(Export(dir_ / "edited.xls").empty());
  text = PdfText(dir_ / "edited.pdf");
  EXPECT_NE(text.find("统计人数：30"), std::string::npos);
  EXPECT_NE(text.find("请重新统计"), std::string::npos) << text;
  EXPECT_EQ(text.find("信度系数"), std::string::npos);
}

}  // namespace
}  // namespace vorn
