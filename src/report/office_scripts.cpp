#include "report/office_scripts.h"

#include <initializer_list>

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

// Excel opened without a window and without its questions, with the workbook at `path`.
void OpenWorkbook(ScriptText& s, std::string_view path) {
  s.Line("var ExlApp = new ActiveXObject(\"Excel.Application\");");
  s.Line("ExlApp.Visible = false;");
  s.Line("ExlApp.DisplayAlerts = false;");
  s.Literal("var WorkBook = ExlApp.workbooks.open(\"", path, "\");");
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

// The paragraph format and font of what is typed next; alignment 0 is left, 1 centred.
void TextStyle(ScriptText& s, int alignment, bool bold, int size) {
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = " + FormatInt(alignment) + ";");
  s.Line(std::string("WordApp.Selection.Font.Bold = ") + (bold ? "true" : "false") + ";");
  s.Line("WordApp.Selection.Font.Size = " + FormatInt(size) + ";");
}

// A column width of a sheet copied into the report. Some of these lines have always gone out
// without their semicolon; the script host accepts both, and the scripts stay as they were.
struct ColumnWidth {
  char column;
  int width;
  bool semicolon = true;
};

// Copies the range A1:<last_cell> of `sheet` into the report as a bordered, centred-cell table,
// pasted with the paragraph `alignment`.
void PasteSheetTable(ScriptText& s, std::string_view sheet, std::initializer_list<ColumnWidth> widths,
                     std::string_view last_cell, int alignment) {
  const std::string ws = "WorkBook.Worksheets(\"" + std::string(sheet) + "\")";
  s.Line(ws + ".Activate();");
  for (const ColumnWidth& w : widths) {
    const std::string col(1, w.column);
    s.Line(ws + ".Columns(\"" + col + ":" + col + "\").ColumnWidth = " + FormatInt(w.width) + (w.semicolon ? ";" : ""));
  }
  s.Line(ws + ".Range(\"A1:" + std::string(last_cell) + "\").Select();");
  BorderBlock(s);
  s.Line("ExlApp.Selection.Copy();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = " + FormatInt(alignment) + ";");
  s.Line("WordApp.Selection.Paste();");
  s.Line("WordApp.Selection.TypeParagraph();");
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
  // ".xlsx" loses its final letter and then changes as ".xls" does, so a result saved either
  // way names its report alike.
  if (out.size() >= 5 && EqualsIgnoreAsciiCase(std::string_view(out).substr(out.size() - 5), ".xlsx"))
    out.pop_back();
  else if (out.size() < 4 || !EqualsIgnoreAsciiCase(std::string_view(out).substr(out.size() - 4), ".xls"))
    return out + ".doc";
  // Keep the letter case of the extension the user chose: .XLS -> .DOC, .xls -> .doc.
  static constexpr char kTo[] = "doc";
  for (int k = 0; k < 3; ++k) {
    char& ch = out[out.size() - 3 + k];
    const bool upper = ch >= 'A' && ch <= 'Z';
    ch = upper ? static_cast<char>(kTo[k] - 'a' + 'A') : kTo[k];
  }
  return out;
}

std::string BuildColumnsScript(std::string_view result_path) {
  ScriptText s;
  OpenWorkbook(s, result_path);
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
  OpenWorkbook(s, tmp_path);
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
  TextStyle(s, 1, true, 16);
  TypeText(s, in.title);
  s.Line("WordApp.Selection.TypeParagraph();");
  TextStyle(s, 0, true, 14);
  s.Line("WordApp.Selection.TypeText(\"一、成绩分析\");");
  s.Line("WordApp.Selection.TypeParagraph();");
  TextStyle(s, 0, false, 12);
  s.Line("WordApp.Selection.TypeText(\"统计人数：" + FormatInt(in.student_count) +
         std::string(32, ' ') + "参加考试人数：\");");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.TypeText(\"1、成绩分布情况\");");
  s.Line("WordApp.Selection.TypeParagraph();");
  OpenWorkbook(s, in.tmp_path);

  PasteSheetTable(s, "成绩分布情况", {{'A', 15}, {'B', 10}, {'C', 15, false}, {'D', 15}, {'E', 10, false}, {'F', 15}},
                  "F" + FormatInt(in.distribution_rows), 1);
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 0;");
  s.Line("WordApp.Selection.TypeText(\"2、统计指标分析\");");
  s.Line("WordApp.Selection.TypeParagraph();");

  PasteSheetTable(s, "统计指标分析", {{'A', 20}, {'B', 20}, {'C', 20, false}, {'D', 20}}, "D5", 0);
  s.Line("WorkBook.Worksheets(\"直方图\").Activate();");
  s.Line("WorkBook.Worksheets(\"直方图\").ChartObjects(\"图表 1\").CopyPicture();");
  s.Line("WordApp.Selection.ParagraphFormat.Alignment = 1;");
  s.Line("WordApp.Selection.Paste();");
  s.Line("WordApp.Selection.TypeParagraph();");
  s.Line("WordApp.Selection.InsertBreak(7);");
  TextStyle(s, 0, true, 14);
  s.Line("WordApp.Selection.TypeText(\"二、试题难度、区分度分析\");");
  s.Line("WordApp.Selection.TypeParagraph();");
  TextStyle(s, 0, false, 12);

  PasteSheetTable(s, "试题难度、区分度分析",
                  {{'A', 10}, {'B', 15}, {'C', 15, false}, {'D', 10}, {'E', 15, false}, {'F', 15}},
                  "F" + FormatInt(in.difficulty_rows), 0);

  // 试卷难度 and 试卷区分度, the last two entries of the list; a shorter list types what it has
  // after its first entry.
  const auto& list = in.statistics;
  for (std::size_t i = list.size() > 2 ? list.size() - 2 : 1; i < list.size(); ++i) {
    TypeText(s, list[i].first + "：" + list[i].second);
    s.Line("WordApp.Selection.TypeParagraph();");
  }
  s.Line("ExlApp.Quit();");
  s.Literal("WordApp.ActiveDocument.SaveAs(\"", in.document_path, "\");");
  s.Line("WordApp.Quit();");
  return s.Take();
}

}  // namespace vorn
