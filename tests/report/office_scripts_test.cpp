// The three office scripts, line by line, and the escaping of the texts placed in them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/office_scripts.h"

namespace vorn {
namespace {

// Joins lines as a script file holds them: every line, the last one too, ends with CR LF.
std::string Lines(const std::vector<std::string>& lines) {
  // The line end is added after each entry, so an empty list gives an empty string and results can
  // be joined with +. The chart test relies on that when it puts a fragment between two blocks.
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The 21 lines expected between selecting a table's range and copying it. The report test splices
// them in three times, once per table. Scripts are compared byte for byte, so the doubled spaces
// before some of the negative values are part of the expected text.
const std::vector<std::string> kBorderBlock = {
    "ExlApp.Selection.HorizontalAlignment = -4108;",
    "ExlApp.Selection.Borders(5).LineStyle =  -4142;",
    "ExlApp.Selection.Borders(6).LineStyle =  -4142;",
    "ExlApp.Selection.Borders(7).LineStyle = 1;",
    "ExlApp.Selection.Borders(7).Weight = 2;",
    "ExlApp.Selection.Borders(7).ColorIndex =  -4105;",
    "ExlApp.Selection.Borders(8).LineStyle = 1;",
    "ExlApp.Selection.Borders(8).Weight = 2;",
    "ExlApp.Selection.Borders(8).ColorIndex = -4105;",
    "ExlApp.Selection.Borders(9).LineStyle = 1;",
    "ExlApp.Selection.Borders(9).Weight = 2;",
    "ExlApp.Selection.Borders(9).ColorIndex = -4105;",
    "ExlApp.Selection.Borders(10).LineStyle = 1;",
    "ExlApp.Selection.Borders(10).Weight = 2;",
    "ExlApp.Selection.Borders(10).ColorIndex = -4105;",
    "ExlApp.Selection.Borders(11).LineStyle = 1;",
    "ExlApp.Selection.Borders(11).Weight = 2;",
    "ExlApp.Selection.Borders(11).ColorIndex = -4105;",
    "ExlApp.Selection.Borders(12).LineStyle = 1;",
    "ExlApp.Selection.Borders(12).Weight = 2;",
    "ExlApp.Selection.Borders(12).ColorIndex = -4105;",
};

// Compares the whole script, so an added, dropped or moved line fails. The three sheet names are
// the ones result_workbook_test.cpp reads back from a written result workbook; a name changed on
// one side only would make the script address a sheet that does not exist.
TEST(ColumnsScript, FitsTheThreeSheetsOfTheResultWorkbook) {
  // Two levels of escaping meet here: the path holds single backslashes, the script must hold
  // doubled ones, and the C++ literal for a doubled backslash shows four.
  EXPECT_EQ(BuildColumnsScript("C:\\成绩\\期中-统计结果.XLS"),
            Lines({
                "var ExlApp = new ActiveXObject(\"Excel.Application\");",
                "ExlApp.Visible = false;",
                "ExlApp.DisplayAlerts = false;",
                "var WorkBook = ExlApp.workbooks.open(\"C:\\\\成绩\\\\期中-统计结果.XLS\");",
                "WorkBook.Worksheets(\"主观性试题和客观性试题得分情况\").Columns(\"A:Z\").AutoFit;",
                "WorkBook.Worksheets(\"客观题分析\").Columns(\"A:Z\").AutoFit;",
                "WorkBook.Worksheets(\"主观题分析\").Columns(\"A:Z\").AutoFit;",
                "WorkBook.Save();",
                "ExlApp.Quit();",
            }));
}

TEST(ChartScript, CopiesTheFragmentBetweenTheSheetAndTheChartSettings) {
  // The fragment depends on the lines around it. It uses Sheet, which the head declares, and must
  // itself declare rang and ch, because the chart settings after it call ch.Chart and pass rang to
  // SetSourceData.
  const std::string fragment = Lines({
      "Sheet.Range(\"A1\").NumberFormatLocal = \"@\";",
      "Sheet.Range(\"A1\").Value = \"<60\";",
      "Sheet.Range(\"B1\").Value = 3;",
      "var rang = Sheet.Range(\"A1:B1\");",
      "var ch = Sheet.ChartObjects.Add(rang.Left, rang.Top, 220, 300);",
  });
  // The fragment is expected unchanged, with its quotes unescaped, because it is script code and
  // not a text inside a literal. The path has neither a backslash nor a quote, so it also appears
  // as given.
  const std::string expected =
      Lines({
          "var ExlApp = new ActiveXObject(\"Excel.Application\");",
          "ExlApp.Visible = false;",
          "ExlApp.DisplayAlerts = false;",
          "var WorkBook = ExlApp.workbooks.open(\"/srv/vorn/__Tmp\");",
          "var Sheet = WorkBook.Sheets.Add;",
          "WorkBook.ActiveSheet.Name = \"直方图\";",
      }) +
      fragment +
      Lines({
          "ch.Chart.ChartType = 51;",
          "ch.Chart.SetSourceData(rang, 2);",
          "ch.Chart.HasTitle = 1;",
          "ch.Chart.ChartTitle.Characters.Text = \"考核成绩分布图\";",
          "ch.Chart.Axes(2,1).HasTitle = 1;",
          "ch.Chart.Axes(2,1).AxisTitle.Text = \"人数\";",
          "ch.Chart.Axes(1,1).HasTitle = 1;",
          "ch.Chart.Axes(1,1).AxisTitle.Text = \"成绩\";",
          "ch.Chart.ApplyDataLabels(AutoText=1, LegendKey=0, HasLeaderLines=0, ShowSeriesName=0, "
          "ShowCategoryName=0, ShowValue=0, ShowPercentage=1, ShowBubbleSize=0);",
          "ch.Chart.HasLegend = 0;",
          "ch.Chart.HasDataTable = 0;",
          "WorkBook.Save();",
          "ExlApp.Quit();",
      });
  // kChartTitle must come out as the 考核成绩分布图 of the ChartTitle line; the axis titles 人数 and 成绩 are
  // not passed in by the caller.
  EXPECT_EQ(BuildChartScript("/srv/vorn/__Tmp", fragment, kChartTitle), expected);
}

// Without the added line end the first chart setting would run on in the fragment's last line. The
// search text has exactly one CR LF at the join, and the test above shows that a fragment already
// ending in one gets no second.
TEST(ChartScript, AFragmentWithoutItsLastLineEndStillGivesWholeLines) {
  const std::string script = BuildChartScript("/t/__Tmp", "var ch = X;", kChartTitle);
  EXPECT_NE(script.find("var ch = X;\r\nch.Chart.ChartType = 51;\r\n"), std::string::npos);
}

// Order matters, since the report picks figures by position. Entries 16 and 17, counted from zero,
// are the paper's difficulty and discrimination, which the script types after the last table. The
// two spaces inside 方  差 belong to the label.
std::vector<std::pair<std::string, std::string>> EighteenEntries() {
  return {{"试卷总分", "100.00"}, {"统计人数", "35"},        {"平均分", "71.20"},
          {"最高分", "98.00"},    {"最低分", "31.50"},       {"及格率(≥60.00)", "80.00%"},
          {"及格人数", "28"},     {"不及格率(<60.00)", "20.00%"}, {"不及格人数", "7"},
          {"优秀率(≥85.00)", "20.00%"}, {"优秀人数", "7"},   {"方  差", "210.31"},
          {"标准差", "14.50"},    {"中位数", "72.00"},       {"第5%分位数", "40.00"},
          {"第95%分位数", "96.00"}, {"试卷难度", "0.62"},    {"试卷区分度", "0.41"}};
}

// Builds the expected script in pieces, four written-out runs of lines with the border block after
// each of the first three, and compares it with the output as one string.
TEST(ReportScript, EveryLineForThirtyFiveStudents) {
  ReportScriptInput in;
  in.document_path = "C:\\成绩\\期中-统计结果.DOC";
  in.tmp_path = "C:\\Vorn\\__Tmp";
  in.title = kReportTitle;
  in.student_count = 35;
  // The row counts include the header and end up in the selected ranges: 6 gives A1:F6 for the
  // distribution, 4 gives A1:F4 for the items. The indicator table's A1:D5 matches the five rows
  // IndicatorTable makes from eighteen entries.
  in.distribution_rows = 6;
  in.difficulty_rows = 4;
  in.statistics = EighteenEntries();

  // Word is started first and given the headings; Excel opens the temporary workbook only when the
  // first table is due. Some ColumnWidth lines end without a semicolon, which the script language
  // accepts at a line end, and the comparison expects them so.
  std::vector<std::string> l = {
      "var WordApp = new ActiveXObject(\"Word.Application\");",
      "WordApp.Visible = false;",
      "WordApp.Documents.Add();",
      "WordApp.Selection.ParagraphFormat.Alignment = 1;",
      "WordApp.Selection.Font.Bold = true;",
      "WordApp.Selection.Font.Size = 16;",
      "WordApp.Selection.TypeText(\"________年第____学期__________考核分析结果\");",
      "WordApp.Selection.TypeParagraph();",
      "WordApp.Selection.ParagraphFormat.Alignment = 0;",
      "WordApp.Selection.Font.Bold = true;",
      "WordApp.Selection.Font.Size = 14;",
      "WordApp.Selection.TypeText(\"一、成绩分析\");",
      "WordApp.Selection.TypeParagraph();",
      "WordApp.Selection.ParagraphFormat.Alignment = 0;",
      "WordApp.Selection.Font.Bold = false;",
      "WordApp.Selection.Font.Size = 12;",
      "WordApp.Selection.TypeText(\"统计人数：35                                参加考试人数：\");",
      "WordApp.Selection.TypeParagraph();",
      "WordApp.Selection.TypeParagraph();",
      "WordApp.Selection.TypeText(\"1、成绩分布情况\");",
      "WordApp.Selection.TypeParagraph();",
      "var ExlApp = new ActiveXObject(\"Excel.Application\");",
      "ExlApp.Visible = false;",
      "ExlApp.DisplayAlerts = false;",
      "var WorkBook = ExlApp.workbooks.open(\"C:\\\\Vorn\\\\__Tmp\");",
      "WorkBook.Worksheets(\"成绩分布情况\").Activate();",
      "WorkBook.Worksheets(\"成绩分布情况\").Columns(\"A:A\").ColumnWidth = 15;",
      "WorkBook.Worksheets(\"成绩分布情况\").Columns(\"B:B\").ColumnWidth = 10;",
      "WorkBook.Worksheets(\"成绩分布情况\").Columns(\"C:C\").ColumnWidth = 15",
      "WorkBook.Worksheets(\"成绩分布情况\").Columns(\"D:D\").ColumnWidth = 15;",
      "WorkBook.Worksheets(\"成绩分布情况\").Columns(\"E:E\").ColumnWidth = 10",
      "WorkBook.Worksheets(\"成绩分布情况\").Columns(\"F:F\").ColumnWidth = 15;",
      "WorkBook.Worksheets(\"成绩分布情况\").Range(\"A1:F6\").Select();",
  };
  // The block works on ExlApp.Selection, so it must follow the Select of its range and come before
  // the Copy; otherwise the table would reach Word without its borders.
  l.insert(l.end(), kBorderBlock.begin(), kBorderBlock.end());
  for (const char* s : {
           "ExlApp.Selection.Copy();",
           "WordApp.Selection.ParagraphFormat.Alignment = 1;",
           "WordApp.Selection.Paste();",
           "WordApp.Selection.TypeParagraph();",
           "WordApp.Selection.ParagraphFormat.Alignment = 0;",
           "WordApp.Selection.TypeText(\"2、统计指标分析\");",
           "WordApp.Selection.TypeParagraph();",
           "WorkBook.Worksheets(\"统计指标分析\").Activate();",
           "WorkBook.Worksheets(\"统计指标分析\").Columns(\"A:A\").ColumnWidth = 20;",
           "WorkBook.Worksheets(\"统计指标分析\").Columns(\"B:B\").ColumnWidth = 20;",
           "WorkBook.Worksheets(\"统计指标分析\").Columns(\"C:C\").ColumnWidth = 20",
           "WorkBook.Worksheets(\"统计指标分析\").Columns(\"D:D\").ColumnWidth = 20;",
           "WorkBook.Worksheets(\"统计指标分析\").Range(\"A1:D5\").Select();",
       })
    l.push_back(s);
  l.insert(l.end(), kBorderBlock.begin(), kBorderBlock.end());
  // The chart is copied from the sheet 直方图, which the chart script adds and names and
  // WriteTmpWorkbook does not create. So the chart script has to have run on the same workbook
  // before this one.
  for (const char* s : {
           "ExlApp.Selection.Copy();",
           "WordApp.Selection.ParagraphFormat.Alignment = 0;",
           "WordApp.Selection.Paste();",
           "WordApp.Selection.TypeParagraph();",
           "WorkBook.Worksheets(\"直方图\").Activate();",
           "WorkBook.Worksheets(\"直方图\").ChartObjects(\"图表 1\").CopyPicture();",
           "WordApp.Selection.ParagraphFormat.Alignment = 1;",
           "WordApp.Selection.Paste();",
           "WordApp.Selection.TypeParagraph();",
           "WordApp.Selection.InsertBreak(7);",
           "WordApp.Selection.ParagraphFormat.Alignment = 0;",
           "WordApp.Selection.Font.Bold = true;",
           "WordApp.Selection.Font.Size = 14;",
           "WordApp.Selection.TypeText(\"二、试题难度、区分度分析\");",
           "WordApp.Selection.TypeParagraph();",
           "WordApp.Selection.ParagraphFormat.Alignment = 0;",
           "WordApp.Selection.Font.Bold = false;",
           "WordApp.Selection.Font.Size = 12;",
           "WorkBook.Worksheets(\"试题难度、区分度分析\").Activate();",
           "WorkBook.Worksheets(\"试题难度、区分度分析\").Columns(\"A:A\").ColumnWidth = 10;",
           "WorkBook.Worksheets(\"试题难度、区分度分析\").Columns(\"B:B\").ColumnWidth = 15;",
           "WorkBook.Worksheets(\"试题难度、区分度分析\").Columns(\"C:C\").ColumnWidth = 15",
           "WorkBook.Worksheets(\"试题难度、区分度分析\").Columns(\"D:D\").ColumnWidth = 10;",
           "WorkBook.Worksheets(\"试题难度、区分度分析\").Columns(\"E:E\").ColumnWidth = 15",
           "WorkBook.Worksheets(\"试题难度、区分度分析\").Columns(\"F:F\").ColumnWidth = 15;",
           "WorkBook.Worksheets(\"试题难度、区分度分析\").Range(\"A1:F4\").Select();",
       })
    l.push_back(s);
  l.insert(l.end(), kBorderBlock.begin(), kBorderBlock.end());
  // Each closing figure is its label and value joined by a full-width colon, in a paragraph of its
  // own. Excel quits without a Save: widths and borders served only the copies, and DisplayAlerts
  // = false keeps it from asking about the changes. Word saves the document before it quits.
  for (const char* s : {
           "ExlApp.Selection.Copy();",
           "WordApp.Selection.ParagraphFormat.Alignment = 0;",
           "WordApp.Selection.Paste();",
           "WordApp.Selection.TypeParagraph();",
           "WordApp.Selection.TypeText(\"试卷难度：0.62\");",
           "WordApp.Selection.TypeParagraph();",
           "WordApp.Selection.TypeText(\"试卷区分度：0.41\");",
           "WordApp.Selection.TypeParagraph();",
           "ExlApp.Quit();",
           "WordApp.ActiveDocument.SaveAs(\"C:\\\\成绩\\\\期中-统计结果.DOC\");",
           "WordApp.Quit();",
       })
    l.push_back(s);
  // Checks the expected list itself before the long comparison. The runs written out here have 33,
  // 13, 26 and 11 lines, together 83, and the three blocks add 63, so 146. The formula reaches the
  // same number by counting each block as one numbered line and adding its other 20.
  ASSERT_EQ(l.size(), 84u + 3 * 20 + 2);  // 84 numbered lines, three blocks of 21, lines 80/81 twice
  EXPECT_EQ(BuildReportScript(in), Lines(l));
}

TEST(ReportScript, TheClosingFiguresFollowTheLengthOfTheStatisticsList) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> list;
    std::vector<std::string> typed;  // the texts typed after the last table
  };
  // The last two entries are typed, but never the entry at index 0. One entry therefore types
  // nothing, two entries type only the second, and three type indexes 1 and 2. The full list of
  // eighteen types 16 and 17 by the same rule.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"试卷总分", "100.00"}}, {}},
      {{{"a", "1"}, {"b", "2"}}, {"b：2"}},
      {{{"a", "1"}, {"试卷难度", "0.50"}, {"试卷区分度", "0.30"}}, {"试卷难度：0.50", "试卷区分度：0.30"}},
  };
  for (const Case& c : cases) {
    // The student and row counts keep their defaults; they affect only lines before the part
    // compared here.
    ReportScriptInput in;
    in.document_path = "/r/a.doc";
    in.tmp_path = "/w/__Tmp";
    in.title = kReportTitle;
    in.statistics = c.list;
    const std::string script = BuildReportScript(in);
    const std::string tail_start = "WordApp.Selection.TypeParagraph();\r\n";
    // The tail starts at the Copy of the last table, so a figure typed too many would push that
    // Copy out of the compared part and fail the test, just as a missing one would.
    std::string expected_tail = "ExlApp.Selection.Copy();\r\n"
                                "WordApp.Selection.ParagraphFormat.Alignment = 0;\r\n"
                                "WordApp.Selection.Paste();\r\n"
                                "WordApp.Selection.TypeParagraph();\r\n";
    for (const auto& t : c.typed)
      expected_tail += "WordApp.Selection.TypeText(\"" + t + "\");\r\n" + tail_start;
    expected_tail += "ExlApp.Quit();\r\nWordApp.ActiveDocument.SaveAs(\"/r/a.doc\");\r\nWordApp.Quit();\r\n";
    // Must be an ASSERT: with a script shorter than the tail the unsigned subtraction below would
    // wrap around and substr would throw.
    ASSERT_GE(script.size(), expected_tail.size());
    EXPECT_EQ(script.substr(script.size() - expected_tail.size()), expected_tail)
        << "list of " << c.list.size();
  }
}

TEST(ScriptEscaping, NoTextCanLeaveItsStringLiteral) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"C:\\a\\b.XLS", "C:\\\\a\\\\b.XLS"},
      {"/home/李/期中\"终\".xls", "/home/李/期中\\\"终\\\".xls"},
      {"a\nb\rc\td", "a\\u000Ab\\u000Dc\\u0009d"},
      {std::string("x\0y", 3), "x\\u0000y"},
      {"p\x7Fq", "p\\u007Fq"},
      {"line\xE2\x80\xA8" "sep\xE2\x80\xA9" "end", "line\\u2028sep\\u2029end"},
      {"\xE2\x80\xA6", "\xE2\x80\xA6"},  // U+2026 is an ordinary character
      {"考核成绩分布图", "考核成绩分布图"},
      {"", ""},
  };
  // The function returns only the body of the literal; the surrounding quotes are left to the
  // script builders.
  for (const Case& c : cases) EXPECT_EQ(JsStringBody(c.in), c.out) << c.in;
}

TEST(ScriptEscaping, APathWithAQuoteStaysOneLiteralInEveryScript) {
  // Unescaped, the quote after x would close the literal and the rest of the path would be run as
  // script. With both quotes escaped the whole path stays one argument of open.
  const std::string evil = "/tmp/x\");WScript.Quit(\"/结果.xls";
  const std::string line = "var WorkBook = ExlApp.workbooks.open(\"/tmp/x\\\");WScript.Quit(\\\"/结果.xls\");\r\n";
  EXPECT_NE(BuildColumnsScript(evil).find(line), std::string::npos);
  // The same path goes through ReportDocumentPath first, which changes only .xls to .doc and keeps
  // the quotes, so SaveAs needs the escaping as well.
  ReportScriptInput in;
  in.document_path = ReportDocumentPath(evil);
  in.tmp_path = "/w/__Tmp";
  EXPECT_NE(BuildReportScript(in).find(
                "SaveAs(\"/tmp/x\\\");WScript.Quit(\\\"/结果.doc\");\r\n"),
            std::string::npos);
}

TEST(ReportDocumentPath, OnlyTheFinalExtensionChanges) {
  struct Case {
    std::string in, out;
  };
  // Only .xls and .xlsx at the very end are replaced, in any of the letter cases listed, and the
  // new extension follows the old one's case: .Xlsx becomes .Doc. Other endings, such as .xlsm or
  // .xlsxx, and names without an extension get .doc appended. Folder names containing xls stay as
  // they are. A bare .xlsx becomes .doc, where std::filesystem would see a name without an
  // extension.
  const std::vector<Case> cases = {
      {"C:\\成绩\\期中-统计结果.XLS", "C:\\成绩\\期中-统计结果.DOC"},
      {"C:\\XLS数据\\a.XLS", "C:\\XLS数据\\a.DOC"},
      {"/home/t/xls/XLS.xls", "/home/t/xls/XLS.doc"},
      {"/home/t/Mid.Xls", "/home/t/Mid.Doc"},
      {"/home/t/report", "/home/t/report.doc"},
      {"/home/t/a.xlsx", "/home/t/a.doc"},
      {"C:\\成绩\\期中-统计结果.XLSX", "C:\\成绩\\期中-统计结果.DOC"},
      {"/home/t/Mid.Xlsx", "/home/t/Mid.Doc"},
      {"/home/t/xlsx/a.xlsx.xlsx", "/home/t/xlsx/a.xlsx.doc"},
      {"/home/t/a.xlsxx", "/home/t/a.xlsxx.doc"},
      {"/home/t/a.xlsm", "/home/t/a.xlsm.doc"},
      {"x.xlsx", "x.doc"},
      {".xlsx", ".doc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportDocumentPath(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn
