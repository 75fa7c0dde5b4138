#include "report/office_scripts.h"

#include "common/text.h"

namespace vorn {
namespace {

constexpr std::string_view kEol = "\r\n";

class ScriptText {
 public:
  void Line(std::string_view text) {
    out_.append(text);
    out_.append(kEol);
  }
  // A line made of `before`, the escaped `value` and `after`: the only way a variable text
  // enters a string literal.
  void Literal(std::string_view before, std::string_view value, std::string_view after) {
    out_.append(before);
    out_.append(JsStringBody(value));
    out_.append(after);
    out_.append(kEol);
  }
  void Raw(std::string_view text) { out_.append(text); }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

void HexEscape(std::string& out, unsigned cp) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// Excel opened without a window and without its questions.
void OpenExcel(ScriptText& s) {
  s.Line("var ExlApp = new ActiveXObject(\"Excel.Application\");");
  s.Line("ExlApp.Visible = false;");
  s.Line("ExlApp.DisplayAlerts = false;");
}

// Centres the selected range and draws every border but the diagonals.
void BorderBlock(ScriptText& s) {
  s.Line("ExlApp.Selection.HorizontalAlignment = -4108;");
  s.Line("ExlApp.Selection.Borders(5).LineStyle =  -4142;");
  s.Line("ExlApp.Selection.Borders(6).LineStyle =  -4142;");
  s.Line("ExlApp.Selection.Borders(7).LineStyle = 1;");
  s.Line("ExlApp.Selection.Borders(7).Weight = 2;");
  s.Line("ExlApp.Selection.Borders(7).ColorIndex =  -4105;");
  for (int edge = 8; edge <= 12; ++edge) {
    const std::string b = "ExlApp.Selection.Borders(" + std::to_string(edge) + ").";
    s.Line(b + "LineStyle = 1;");
    s.Line(b + "Weight = 2;");
    s.Line(b + "ColorIndex = -4105;");
  }
}

void TypeText(ScriptText& s, std::string_view text) {
  s.Literal("WordApp.Selection.TypeText(\"", text, "\");");
}

}  // namespace

std::string JsStringBody(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c < 0x20 || c == 0x7F) {
      HexEscape(out, c);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a line inside a JScript literal.
      HexEscape(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ReportDocumentPath(std::string_view result_path) {
  std::string out(result_path);
  if (out.size() >= 4 && EqualsIgnoreAsciiCase(std::string_view(out).substr(out.size() - 4), ".xls")) {
    // Keep the letter case of the extension the user chose: .XLS -> .DOC, .xls -> .doc.
    static constexpr char kTo[] = "doc";
    for (int k = 0; k < 3; ++k) {
      char& ch = out[out.size() - 3 + k];
      const bool upper = ch >= 'A' && ch <= 'Z';
      ch = upper ? static_cast<char>(kTo[k] - 'a' + 'A') : kTo[k];
    }
    return out;
  }
  return out + ".doc";
}

std::string BuildColumnsScript(std::string_view result_path) {
  ScriptText s;
  OpenExcel(s);
  s.Literal("var WorkBook = ExlApp.workbooks.open(\"", result_path, "\");");
  s.Line("WorkBook.Worksheets(\"主观性试题和客观性试题得分情况\").Columns(\"A:Z\").AutoFit;");
  s.Line("WorkBook.Worksheets(\"客观题分析\").Columns(\"A:Z\").AutoFit;");
  s.Line("WorkBook.Worksheets(\"主观题分析\").Columns(\"A:Z\").AutoFit;");
  s.Line("WorkBook.Save();");
  s.Line("ExlApp.Quit();");
  return s.Take();
}

std::string BuildChartScript(std::string_view tmp_path, std::string_view fragment,
                             std::string_view chart_title) {
  ScriptText s;
  OpenExcel(s);
  s.Literal("var WorkBook = ExlApp.workbooks.open(\"", tmp_path, "\");");
  s.Line("var Sheet = WorkBook.Sheets.Add;");
  s.Line("WorkBook.ActiveSheet.Name = \"直方图\";");
  s.Raw(fragment);
  // A fragment that does not end its last line would glue it to the next one.
  if (!fragment.empty() && !EndsWith(fragment, kEol)) s.Raw(kEol);
  s.Line("ch.Chart.ChartType = 51;");
  s.Line("ch.Chart.SetSourceData(rang, 2);");
  s.Line("ch.Chart.HasTitle = 1;");
  s.Literal("ch.Chart.ChartTitle.Characters.Text = \"", chart_title, "\";");
  s.Line("ch.Chart.Axes(2,1).HasTitle = 1;");
  s.Line("ch.Chart.Axes(2,1).AxisTitle.Text = \"人数\";");
  s.Line("ch.Chart.Axes(1,1).HasTitle = 1;");
  s.Line("ch.Chart.Axes(1,1).AxisTitle.Text = \"成绩\";");
  s.Line(
      "ch.Chart.ApplyDataLabels(AutoText=1, LegendKey=0, HasLeaderLines=0, ShowSeriesName=0, "
      "ShowCategoryName=0, ShowValue=0, ShowPercentage=1, ShowBubbleSize=0);");
  s.Line("ch.Chart.HasLegend = 0;");
  s.Line("ch.Chart.HasDataTable = 0;");
  s.Line("WorkBook.Save();");
  s.Line("ExlApp.Quit();");
  return s.Take();
}

std::string BuildReportScript(const ReportScriptInput& in) {
  ScriptText s;
  s.Line("var WordApp = new ActiveXObject(\"Word.Application\");");
  s.Line("WordApp.Visible = false;");
  s.Line("WordApp.Documents.Add();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 1;");
  s.Line("WordApp.Selection.Font.Bold = true;");
  s.Line("WordApp.Selection.Font.Size = 16;");
  TypeText(s, in.title);
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 0;");
  s.Line("WordApp.Selection.Font.Bold = true;");
  s.Line("WordApp.Selection.Font.Size = 14;");
  s.Line("WordApp.Selection.TypeText(\"一、成绩分析\");");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 0;");
  s.Line("WordApp.Selection.Font.Bold = false;");
  s.Line("WordApp.Selection.Font.Size = 12;");
  s.Line("WordApp.Selection.TypeText(\"统计人数：" + FormatInt(in.student_count) +
         std::string(32, ' ') + "参加考试人数：\");");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.TypeText(\"1、成绩分布情况\");");
  s.Line("WordApp.Selection.TypeParagraph();");
  OpenExcel(s);
  s.Literal("var WorkBook = ExlApp.workbooks.open(\"", in.tmp_path, "\");");

  const std::string dist = "WorkBook.Worksheets(\"成绩分布情况\")";
  s.Line(dist + ".Activate();");
  s.Line(dist + ".Columns(\"A:A\").ColumnWidth = 15;");
  s.Line(dist + ".Columns(\"B:B\").ColumnWidth = 10;");
  s.Line(dist + ".Columns(\"C:C\").ColumnWidth = 15");
  s.Line(dist + ".Columns(\"D:D\").ColumnWidth = 15;");
  s.Line(dist + ".Columns(\"E:E\").ColumnWidth = 10");
  s.Line(dist + ".Columns(\"F:F\").ColumnWidth = 15;");
  s.Line(dist + ".Range(\"A1:F" + FormatInt(in.distribution_rows) + "\").Select();");
  BorderBlock(s);
  s.Line("ExlApp.Selection.Copy();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 1;");
  s.Line("WordApp.Selection.Paste();");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 0;");
  s.Line("WordApp.Selection.TypeText(\"2、统计指标分析\");");
  s.Line("WordApp.Selection.TypeParagraph();");

  const std::string stats = "WorkBook.Worksheets(\"统计指标分析\")";
  s.Line(stats + ".Activate();");
  s.Line(stats + ".Columns(\"A:A\").ColumnWidth = 20;");
  s.Line(stats + ".Columns(\"B:B\").ColumnWidth = 20;");
  s.Line(stats + ".Columns(\"C:C\").ColumnWidth = 20");
  s.Line(stats + ".Columns(\"D:D\").ColumnWidth = 20;");
  s.Line(stats + ".Range(\"A1:D5\").Select();");
  BorderBlock(s);
  s.Line("ExlApp.Selection.Copy();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 0;");
  s.Line("WordApp.Selection.Paste();");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WorkBook.Worksheets(\"直方图\").Activate();");
  s.Line("WorkBook.Worksheets(\"直方图\").ChartObjects(\"图表 1\").CopyPicture();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 1;");
  s.Line("WordApp.Selection.Paste();");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.InsertBreak(7);");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 0;");
  s.Line("WordApp.Selection.Font.Bold = true;");
  s.Line("WordApp.Selection.Font.Size = 14;");
  s.Line("WordApp.Selection.TypeText(\"二、试题难度、区分度分析\");");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 0;");
  s.Line("WordApp.Selection.Font.Bold = false;");
  s.Line("WordApp.Selection.Font.Size = 12;");

  const std::string items = "WorkBook.Worksheets(\"试题难度、区分度分析\")";
  s.Line(items + ".Activate();");
  s.Line(items + ".Columns(\"A:A\").ColumnWidth = 10;");
  s.Line(items + ".Columns(\"B:B\").ColumnWidth = 15;");
  s.Line(items + ".Columns(\"C:C\").ColumnWidth = 15");
  s.Line(items + ".Columns(\"D:D\").ColumnWidth = 10;");
  s.Line(items + ".Columns(\"E:E\").ColumnWidth = 15");
  s.Line(items + ".Columns(\"F:F\").ColumnWidth = 15;");
  s.Line(items + ".Range(\"A1:F" + FormatInt(in.difficulty_rows) + "\").Select();");
  BorderBlock(s);
  s.Line("ExlApp.Selection.Copy();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 0;");
  s.Line("WordApp.Selection.Paste();");
  s.Line("WordApp.Selection.TypeParagraph();");

  const auto& list = in.statistics;
  if (list.size() > 2) {
    const auto& e = list[list.size() - 2];
    TypeText(s, e.first + "：" + e.second);
    s.Line("WordApp.Selection.TypeParagraph();");
  }
  if (list.size() > 1) {
    const auto& e = list.back();
    TypeText(s, e.first + "：" + e.second);
    s.Line("WordApp.Selection.TypeParagraph();");
  }
  s.Line("ExlApp.Quit();");
  s.Literal("WordApp.ActiveDocument.SaveAs(\"", in.document_path, "\");");
  s.Line("WordApp.Quit();");
  return s.Take();
}

}  // namespace vorn
