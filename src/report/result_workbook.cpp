#include "report/result_workbook.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <vector>

#include "common/text.h"
#include "exam/exam_workbook.h"
#include "report/class_report.h"
#include "report/office_scripts.h"
#include "stats/score_statistics.h"
#include "xls/xls_workbook.h"

namespace vorn {
namespace {

bool IsNumberText(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

std::size_t DigitCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') ++n;
  return n;
}

// RealValue of a text of digits and "."; a whole number of up to 15 digits (examination numbers,
// ranks) is exact in a double and needs no general parse.
double WholeOrRealValue(std::string_view text) {
  if (text.empty() || text.size() > 15) return RealValue(text);
  std::uint64_t v = 0;
  for (char c : text) {
    if (c == '.') return RealValue(text);
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return static_cast<double>(v);
}

std::u16string CellText(std::string_view utf8) {
  std::u16string wide = Utf8ToUtf16(utf8);
  if (wide.size() > kXlsMaxTextLength) {
    // A cell cannot hold more; cut at a whole character rather than lose the cell.
    wide.resize(kXlsMaxTextLength);
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
  }
  return wide;
}

std::string Cell(const GridTable& t, int row, int col) { return t.GetItemText(row, col); }

// One past the last item row of an item table: its three summary rows ("-----", 难度系数,
// 区分度) are not items. A table without them has items in every row below the header.
int ItemRowEnd(const GridTable& t) {
  const int rows = t.GetRowCount();
  if (rows >= 4 && t.ItemTextView(rows - 3, 0) == "-----" && t.ItemTextView(rows - 2, 0) == "难度系数" &&
      t.ItemTextView(rows - 1, 0) == "区分度")
    return rows - 3;
  return rows;
}

// The sink's counterpart of PutExportCell.
bool PutExportCell(WorkbookSink& sink, SaveFormat format, std::uint32_t row, std::uint32_t col,
                   const ExportCell& cell) {
  switch (cell.kind) {
    case ExportCellKind::kInt: return sink.WriteNumber(row, col, cell.int_value);
    case ExportCellKind::kReal: return sink.WriteNumber(row, col, cell.real_value);
    case ExportCellKind::kText: return sink.WriteText(row, col, CutToUnits(cell.text, MaxCellTextUnits(format)));
  }
  return false;
}

bool WriteTable(WorkbookSink& sink, SaveFormat format, const GridTable& table, int rows, int cols,
                bool identifier_first_column) {
  cols = std::min(cols, table.GetColumnCount());
  // A score sheet of 65,535 students holds few distinct short texts (85.50, 42.5%, ...): the
  // value of each is worked out once and found again by the cell's eight bytes.
  struct Known {
    std::uint64_t bits = 0;  // 0: the empty text, never looked up
    ExportCell cell;
  };
  std::vector<Known> known(std::size_t{1} << 12);
  for (int r = 0; r < rows && r < table.GetRowCount(); ++r) {
    const std::span<const CompactText> cells = table.RowTexts(r);
    for (int c = 0; c < cols; ++c) {
      const CompactText& cell = cells[static_cast<std::size_t>(c)];
      if (cell.Empty()) continue;
      const bool identifier = identifier_first_column && c == 0;
      const auto at = static_cast<std::uint32_t>(r), col = static_cast<std::uint32_t>(c);
      if (identifier || !cell.IsInline()) {
        if (!PutExportCell(sink, format, at, col, ExportCellValue(cell.View(), identifier))) return false;
        continue;
      }
      Known& k = known[static_cast<std::size_t>((cell.Bits() * 0x9E3779B97F4A7C15ull) >> 52)];
      if (k.bits != cell.Bits()) {
        k.bits = cell.Bits();
        k.cell = ExportCellValue(cell.View(), false);
      }
      if (!PutExportCell(sink, format, at, col, k.cell)) return false;
    }
  }
  return true;
}

// A row of a class sheet: the columns in `text_columns` (names and classes, which a class "3"
// must not turn into a number) as texts, column 0 of 学生成绩 as an identifier, the rest as
// the export stores its figures.
// The value of each short figure of the class sheets (scores, rates: "2", "0.5", "87.50"),
// worked out once: 学生成绩 repeats a handful of them over every student and item.
class ShortFigures {
 public:
  // Null for a text longer than a packed key holds.
  const ExportCell* Of(const std::string& text) {
    if (text.size() > 7) return nullptr;
    // The bytes and the length packed into one key ("a" and "a\0" differ by the length).
    std::uint64_t bits = static_cast<std::uint64_t>(text.size()) << 56;
    for (std::size_t i = 0; i < text.size(); ++i)
      bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    Known& k = known_[static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 52)];
    if (k.bits != bits) {
      k.bits = bits;
      k.cell = ExportCellValue(text, false);
    }
    return &k.cell;
  }

 private:
  struct Known {
    std::uint64_t bits = 0;  // 0: the empty text, never looked up
    ExportCell cell;
  };
  std::vector<Known> known_ = std::vector<Known>(std::size_t{1} << 12);
};

bool WriteClassRow(WorkbookSink& sink, SaveFormat format, std::uint32_t row, const std::vector<std::string>& cells,
                   std::size_t columns, std::size_t text_columns, bool identifier_first, ShortFigures& figures) {
  for (std::size_t c = 0; c < cells.size() && c < columns; ++c) {
    const std::string& text = cells[c];
    if (text.empty()) continue;
    const auto col = static_cast<std::uint32_t>(c);
    const bool identifier = identifier_first && c == 0;
    bool ok;
    if (c < text_columns && !identifier) {
      ok = sink.WriteText(row, col, CutToUnits(text, MaxCellTextUnits(format)));
    } else if (const ExportCell* known = identifier ? nullptr : figures.Of(text)) {
      ok = PutExportCell(sink, format, row, col, *known);
    } else {
      ok = PutExportCell(sink, format, row, col, ExportCellValue(text, identifier));
    }
    if (!ok) return false;
  }
  return true;
}

bool WriteClassSheets(WorkbookSink& sink, SaveFormat format, const ClassData& data) {
  const std::size_t columns = format == SaveFormat::kXls ? kXlsMaxColumns : SIZE_MAX;
  ShortFigures figures;
  const TextTable table = ClassTableRows(data);
  if (!sink.AddSheet(kClassComparisonSheet)) return false;
  for (std::size_t r = 0; r < table.size(); ++r)
    if (!WriteClassRow(sink, format, static_cast<std::uint32_t>(r), table[r], columns, 1, false, figures)) return false;
  const TextTable rates = ClassItemRateRows(data);
  if (!sink.AddSheet(kClassItemRateSheet)) return false;
  for (std::size_t r = 0; r < rates.size(); ++r)
    if (!WriteClassRow(sink, format, static_cast<std::uint32_t>(r), rates[r], columns, r == 0 ? SIZE_MAX : 1, false, figures))
      return false;
  if (!sink.AddSheet(kStudentResultSheet)) return false;
  const ClassComparison& c = data.comparison;
  if (!WriteClassRow(sink, format, 0, StudentTableHeader(data.input, c.kept_items), columns, SIZE_MAX, false, figures))
    return false;
  // Rows are made one at a time: a million students never hold their texts at once.
  for (std::size_t s = 0; s < c.students.size(); ++s) {
    const std::vector<std::string> row = StudentRowTexts(data.input, c.grouping, c.kept_items, c.students, s);
    if (!WriteClassRow(sink, format, static_cast<std::uint32_t>(s + 1), row, columns, 3, true, figures)) return false;
  }
  return true;
}

void WriteTextTable(XlsWorksheet& sheet, const TextTable& table) {
  for (std::size_t r = 0; r < table.size(); ++r) {
    for (std::size_t c = 0; c < table[r].size(); ++c) {
      const std::string& text = table[r][c];
      if (text.empty()) continue;
      PutExportCell(sheet, static_cast<unsigned>(r), static_cast<unsigned>(c),
                    ExportCellValue(text, false));
    }
  }
}


}  // namespace

std::string WorkbookSaveFailureText(const XlsWorkbook& book) {
  const SaveFailure& failure = book.LastSaveFailure();
  // A folder of the target's name: the system's "Is a directory" says less than this.
  if (failure.error == EISDIR) return "已有同名的文件夹";
  if (failure.failed()) return SaveFailureText(failure);
  const char* reason = XlsErrorText(book.LastError());
  return reason && *reason ? std::string(reason) : std::string("写入失败");
}

ExportCell ExportCellValue(std::string_view text, bool identifier_column) {
  ExportCell cell;
  bool number = IsNumberText(text);
  if (number && identifier_column) {
    const bool leading_zero = text.size() >= 2 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
    if (leading_zero || DigitCount(text) > 15) number = false;
  }
  if (number) {
    const double v = WholeOrRealValue(text);
    if (std::isfinite(v)) {
      // The range is checked before the conversion: a value beyond 32 bits stays a real.
      if (v == std::trunc(v) && v >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          v <= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        cell.kind = ExportCellKind::kInt;
        cell.int_value = static_cast<int>(v);
      } else {
        cell.kind = ExportCellKind::kReal;
        cell.real_value = v;
      }
      return cell;
    }
  }
  cell.kind = ExportCellKind::kText;
  cell.text = std::string(text);
  return cell;
}

bool PutExportCell(XlsWorksheet& sheet, unsigned row, unsigned col, const ExportCell& cell) {
  XlsCell* target = sheet.CellAt(row, col);
  if (!target) return false;
  switch (cell.kind) {
    case ExportCellKind::kInt:
      target->SetInt(cell.int_value);
      return true;
    case ExportCellKind::kReal:
      target->SetDouble(cell.real_value);
      return true;
    case ExportCellKind::kText:
      return target->SetWideText(CellText(cell.text));
  }
  return false;
}

// The statistics rows above 及格分 that the score sheet keeps (最高分 ... 最低分).
constexpr int kKeptStatisticsRows = 5;

int ScoreSheetRowCount(const GridTable& t) {
  const int rows = t.GetRowCount();
  // The statistics rows from 及格分 on are left out; 最低分 and the rows above it stay.
  if (rows - 15 >= 1 && t.ItemTextView(rows - 15, 0) == "及格分") return rows - 15;
  return rows;
}

int ObjectiveSheetRowCount(const GridTable& t) {
  const int rows = t.GetRowCount();
  if (rows >= 2 && t.ItemTextView(rows - 1, 0) == "区分度") return rows - 1;
  return rows;
}

int SubjectiveSheetRowCount(const GridTable& t) {
  const int rows = t.GetRowCount();
  if (rows >= 3 && t.ItemTextView(rows - 2, 0) == "难度系数" && t.ItemTextView(rows - 1, 0) == "区分度")
    return rows - 2;
  return rows;
}

std::size_t ClassItemColumnsCut(const std::string& path, const ClassData& classes) {
  if (SaveFormatOfPath(path) != SaveFormat::kXls) return 0;
  // 学生成绩 has the widest rows: eleven columns before the items.
  const std::size_t width = 11 + classes.comparison.kept_items.size();
  return width > kXlsMaxColumns ? width - kXlsMaxColumns : 0;
}

bool WriteResultWorkbook(const std::string& path, const GridTable* score_table,
                         const GridTable* objective_table, const GridTable* subjective_table,
                         std::string& error, SaveFailure* failure, const ClassData* classes) {
  if (failure) *failure = {};
  const SaveFormat format = SaveFormatOfPath(path);
  int score_rows = score_table ? ScoreSheetRowCount(*score_table) : 0;
  // The score table on screen may carry the roster's 姓名 and 班级 after its seven columns.
  const int score_columns = score_table ? std::min(score_table->GetColumnCount(), static_cast<int>(kScoreColumnCount)) : 0;
  if (format == SaveFormat::kXls && score_table) {
    // An Excel 97-2003 sheet that cannot hold every student is refused before anything is
    // written; the five statistics rows below the students are left out where the sheet ends,
    // as they always were.
    const int kept_statistics = score_rows < score_table->GetRowCount() ? kKeptStatisticsRows : 0;
    if (score_rows - kept_statistics > static_cast<int>(kXlsMaxRows)) {
      error = kResultTooLargeForXlsText;
      return false;
    }
    score_rows = std::min(score_rows, static_cast<int>(kXlsMaxRows));
  }
  std::unique_ptr<WorkbookSink> sink = CreateWorkbookSink(path, format);
  bool ok = sink->AddSheet(kResultScoreSheetName);
  if (ok && score_table) ok = WriteTable(*sink, format, *score_table, score_rows, score_columns, true);
  ok = ok && sink->AddSheet(kResultObjectiveSheetName);
  if (ok && objective_table)
    ok = WriteTable(*sink, format, *objective_table, ObjectiveSheetRowCount(*objective_table),
                    objective_table->GetColumnCount(), true);
  ok = ok && sink->AddSheet(kResultSubjectiveSheetName);
  if (ok && subjective_table)
    ok = WriteTable(*sink, format, *subjective_table, SubjectiveSheetRowCount(*subjective_table),
                    subjective_table->GetColumnCount(), true);
  if (ok && classes) ok = WriteClassSheets(*sink, format, *classes);
  errno = 0;
  if (ok && sink->Finish()) return true;
  const int cause_errno = errno;
  const SaveFailure cause = WorkbookSinkSaveFailure(*sink, cause_errno);
  if (failure) *failure = cause;
  error = WorkbookSinkFailureText(*sink, cause, cause_errno);
  return false;
}

TextTable DistributionTable(const std::vector<ReportBar>& bars, double percentage_base) {
  TextTable t;
  t.push_back({"分数段", "人数", "百分比", "分数段", "人数", "百分比"});
  const double base = percentage_base == 0 ? 1.0 : percentage_base;
  const std::size_t b = bars.size();
  const std::size_t h = (b + 1) / 2;
  auto put = [&](std::vector<std::string>& row, const ReportBar& bar) {
    const double v = bar.value;
    const long long count = std::isfinite(v) ? static_cast<long long>(v) : 0;
    row.push_back(bar.label);
    row.push_back(FormatInt(count));
    row.push_back(FormatFixed(v * 100.0 / base, 1) + "%");
  };
  for (std::size_t i = 0; i < h; ++i) {
    std::vector<std::string> row;
    put(row, bars[i]);
    if (h + i < b) put(row, bars[h + i]);
    t.push_back(std::move(row));
  }
  return t;
}

TextTable IndicatorTable(const std::vector<std::pair<std::string, std::string>>& list) {
  TextTable t;
  t.push_back({"指标", "数值", "指标", "数值"});
  if (list.size() > 15) {
    static constexpr int kPairs[4][2] = {{2, 12}, {3, 11}, {4, 14}, {13, 15}};
    for (const auto& p : kPairs)
      t.push_back({list[p[0]].first, list[p[0]].second, list[p[1]].first, list[p[1]].second});
  }
  return t;
}

TextTable DifficultyTable(const GridTable* objective_table, const GridTable* subjective_table) {
  // Byte-wise order of the labels; emplace keeps the first (objective) entry of a label.
  std::map<std::string, std::pair<std::string, std::string>> items;
  for (const GridTable* table : {objective_table, subjective_table}) {
    if (!table) continue;
    const int cols = table->GetColumnCount();
    const int end = ItemRowEnd(*table);
    for (int r = 1; r < end; ++r)
      items.emplace(Cell(*table, r, 0),
                    std::make_pair(Cell(*table, r, cols - 2), Cell(*table, r, cols - 1)));
  }
  TextTable t;
  t.push_back({"题号", "难度系数", "区分度", "题号", "难度系数", "区分度"});
  const std::size_t m = items.size();
  const std::size_t g = (m + 1) / 2;
  std::size_t i = 0;
  for (const auto& [label, values] : items) {
    if (i < g) {
      t.push_back({label, values.first, values.second});
    } else {
      auto& row = t[1 + i - g];
      row.push_back(label);
      row.push_back(values.first);
      row.push_back(values.second);
    }
    ++i;
  }
  return t;
}

ReportData BuildReportData(const ReportSources& s) {
  ReportData d;
  d.title = kReportTitle;
  d.chart_title = kChartTitle;
  d.student_count = s.student_count;
  d.bars = s.bars;
  d.percentage_base = s.percentage_base == 0 ? 1.0 : s.percentage_base;
  d.statistics = s.statistics;
  d.distribution = DistributionTable(d.bars, d.percentage_base);
  d.indicators = IndicatorTable(d.statistics);
  d.difficulty = DifficultyTable(s.objective_table, s.subjective_table);
  if (d.statistics.size() > 2) d.paper_difficulty = d.statistics[d.statistics.size() - 2];
  if (d.statistics.size() > 1) d.paper_discrimination = d.statistics.back();
  return d;
}

bool WriteTmpWorkbook(const std::string& path, const ReportData& data, std::string& error,
                      SaveFailure* failure) {
  XlsWorkbook book;
  book.CreateBlank(1);
  book.RenameSheet(0, Utf8ToUtf16(kDistributionSheetName));
  if (XlsWorksheet* s = book.SheetAt(0)) WriteTextTable(*s, data.distribution);
  if (XlsWorksheet* s = book.InsertSheet(Utf8ToUtf16(kIndicatorSheetName), 1))
    WriteTextTable(*s, data.indicators);
  if (XlsWorksheet* s = book.InsertSheet(Utf8ToUtf16(kDifficultySheetName), 2))
    WriteTextTable(*s, data.difficulty);
  if (!book.SaveToFile(path)) {
    error = WorkbookSaveFailureText(book);
    if (failure) *failure = book.LastSaveFailure();
    return false;
  }
  return true;
}

}  // namespace vorn
