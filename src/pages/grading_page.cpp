#include "pages/grading_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <span>

#include "pages/page_framework.h"
#include "common/atomic_file.h"
#include "common/busy_counter.h"
#include "common/colours.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "exam/answer_import.h"
#include "exam/exam_workbook.h"
#include "exam/workbook_file.h"
#include "grading/answer_checks.h"
#include "report/result_runs.h"
#include "xls/xls_workbook.h"

namespace vorn {

namespace {

constexpr const char* kWrongSheetText = "学生答题情况应为第三个SHEET, 命名应为'学生答案'!";
constexpr const char* kWrongSheetCaption = "非法的Excel文件";
constexpr const char* kOutOfMemoryText = "内存不足, 学生答案未能全部导入";
constexpr const char* kDeleteQuestion = "将要删除%d条记录，是否继续？此操作不可恢复！";
constexpr const char* kDeleteCaption = "记录删除提示";
constexpr const char* kOverLimitQuestion = "部分主观题得分高于题目总分，是否转向成绩统计?";
constexpr const char* kOverLimitCaption = "请检查红色背景区块";
constexpr const char* kLoadErrorText = "加载EXCEL文件错误";
constexpr const char* kLoadCaption = "加载考试";
constexpr int kMaxInsertedRows = 1000;
constexpr const char* kImportCaption = "导入答案";
constexpr const char* kImportFilter =
    "答案文件(*.xls;*.xlsx;*.csv;*.txt)|*.xls;*.xlsx;*.csv;*.txt|所有文件(*)|*||";
constexpr const char* kNoItemsText = "请先在考试设置中设置试题并进入判分, 再导入答案";
constexpr const char* kImpossibleQuestion = "有%s个无效的答案或分数，是否继续统计?";
constexpr const char* kImpossibleCaption = "无效的答案或分数";
// Cells that cannot be right described by the scan of the table: 统计 names the first, vorn-cli
// lists these.
constexpr std::size_t kKeptImpossible = 10;
constexpr const char* kRescoreSheetName = "重新评分对比";
constexpr const char* kRescoreSaveCaption = "保存为表格";

// The item header rows of an answer table as one text: besides the students, all that marking
// reads of the table.
std::string ItemLayoutText(const GridTable& t) {
  std::string out;
  if (t.GetRowCount() < kAnswerHeaderRows) return out;
  for (int c = 1; c < t.GetColumnCount(); ++c) {
    for (int r : {int{kAnswerKeyRow}, int{kAnswerScoreRow}, int{kAnswerStandardRow}}) {
      out.append(t.ItemTextView(r, c));
      out.push_back('\t');
    }
    out += FormatInt(ItemKindOf(t, c));
    out.push_back('\t');
    out += FormatInt(OptionCountOf(t, c));
    out.push_back('\n');
  }
  return out;
}

void PaintCheck(GridTable& t, int row, int col, bool impossible) {
  t.SetItemBkColour(row, col, impossible ? kLightRed : kDefaultColour);
  t.SetItemFgColour(row, col, kDefaultColour);
}

// A cell of the comparison that a spreadsheet should read as a number: a sign, digits, at most
// one point with digits after it.
bool IsPlainNumber(std::string_view t) {
  std::size_t i = t.empty() || (t[0] != '+' && t[0] != '-') ? 0 : 1;
  const std::size_t digits_from = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits_from) return false;
  if (i < t.size() && t[i] == '.') {
    const std::size_t point = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == point) return false;
  }
  return i == t.size();
}

std::string CsvField(std::string_view t) {
  if (t.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(t);
  return "\"" + ReplaceAll(t, "\"", "\"\"") + "\"";
}

bool EndsWithCsv(std::string_view path) {
  return path.size() >= 4 && AsciiLower(path.substr(path.size() - 4)) == ".csv";
}

// The answer sheet's cell rule: a text of digits and points only (the empty text excepted,
// see below) is a number (the sink stores a whole one inside 32 bits as an integer); anything
// else is text. Examination numbers that a number would change (a leading zero before a
// digit, more than 15 digits) stay text, and in .xlsx every such text does.
bool WriteSheetCell(WorkbookSink& sink, SaveFormat format, std::uint32_t row, std::uint32_t col,
                    std::string_view text) {
  // An empty cell is left empty: it reads back as empty, so an unanswered item stays
  // unanswered instead of becoming the answer "0".
  if (text.empty()) return true;
  const bool numeric = std::all_of(text.begin(), text.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  bool as_text = !numeric;
  if (numeric && col == 0) {
    const std::size_t digits = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
    if ((text.size() >= 2 && text[0] == '0' && text[1] >= '0' && text[1] <= '9') || digits > 15) {
      as_text = true;
    }
  }
  // .xlsx keeps every number-like text that a number would change ("007", "8.50", "5.") as
  // text; .xls files keep the rule they have always had, which only spares the numbers.
  if (!as_text && format == SaveFormat::kXlsx && FormatRealTrimmed(RealValue(text)) != text) as_text = true;
  if (as_text) return sink.WriteText(row, col, CutToUnits(text, MaxCellTextUnits(format)));
  return sink.WriteNumber(row, col, RealValue(text));
}

}  // namespace

GradingPage::GradingPage(PageFramework& framework)
    : Page(framework, kPageGrading), table_(framework.Session().Answers()), session_(framework.Session()) {}

void GradingPage::OnInitialUpdate() {
  InitAnswerTable(table_);
  // The examination numbers stay in view beside a hundred items, and stay editable.
  table_.SetFrozenColumnCount(1);
  table_.AutoSize();
  RefreshRoster();
}

void GradingPage::ShowRoster(bool shown) {
  roster_shown_ = shown;
  if (shown) RefreshRoster();
}

void GradingPage::RefreshRoster() {
  static constexpr const char* kHeadings[3] = {"考号", "姓名", "班级"};
  const std::vector<StudentAttributes>& students = session_.Students();
  const int n = StudentCount(table_);
  roster_.BeginUpdate();
  roster_.SetRowCount(1);
  roster_.SetColumnCount(3);
  roster_.SetFixedRowCount(1);
  roster_.SetFixedColumnCount(0);
  for (int c = 0; c < 3; ++c) roster_.SetItemText(0, c, kHeadings[c]);
  CellAttributes number;
  number.state = kStateReadOnly;
  const std::uint32_t read_only = roster_.InternAttributes(number);
  roster_.ReserveRows(1 + n);
  for (int i = 0; i < n; ++i) {
    std::vector<CompactText> cells(3);
    cells[0].Assign(table_.ItemTextView(kAnswerHeaderRows + i, 0));
    if (static_cast<std::size_t>(i) < students.size()) {
      cells[1].Assign(students[static_cast<std::size_t>(i)].name);
      cells[2].Assign(students[static_cast<std::size_t>(i)].class_name);
    }
    roster_.AppendRow(std::move(cells), {read_only, 0, 0});
  }
  roster_.EndUpdate();
  roster_.AutoSize();
}

bool GradingPage::OnEndEdit(GridTable& grid, int row, int col, const std::string& old_text) {
  if (&grid == &table_) {
    CheckStudentCell(row, col);
    return true;
  }
  if (&grid != &roster_) return Page::OnEndEdit(grid, row, col, old_text);
  const int student = row - 1;
  if (col < 1 || col > 2 || student < 0 || student >= StudentCount(table_)) return false;
  std::vector<StudentAttributes>& students = session_.Students();
  if (students.size() < static_cast<std::size_t>(StudentCount(table_)))
    students.resize(static_cast<std::size_t>(StudentCount(table_)));
  const std::string text = Trim(grid.ItemTextView(row, col));
  if (text != grid.ItemTextView(row, col)) grid.SetItemText(row, col, text);
  StudentAttributes& s = students[static_cast<std::size_t>(student)];
  std::string& field = col == 1 ? s.name : s.class_name;
  if (field == text) return true;
  field = text;
  // The class figures and the score table's names come from the roster: the results are
  // stale now. The grid already shows the edit, so it is not rebuilt for it.
  editing_roster_ = true;
  session_.StudentsChanged();
  editing_roster_ = false;
  return true;
}

void GradingPage::OnSessionChanged(SessionChange change) {
  if (change == SessionChange::kExamReplaced) {
    graded_scoring_.reset();
    spare_marking_ = GradingResult();
  }
  if (roster_shown_ && !editing_roster_ &&
      (change == SessionChange::kAnswers || change == SessionChange::kExamReplaced))
    RefreshRoster();
}

bool GradingPage::QueryCommand(Command id, CommandState& state) {
  switch (id) {
    case Command::Grade:
    case Command::SaveExam:
      state.enabled = true;
      return true;
    case Command::InsertRows:
      state.enabled = table_.GetColumnCount() > 1;
      return true;
    case Command::ImportAnswers:
      state.enabled = true;
      return true;
    case Command::DeleteRows:
      state.enabled = table_.GetRowCount() > kAnswerHeaderRows;
      return true;
    default:
      return false;
  }
}

bool GradingPage::OnCommand(Command id) {
  switch (id) {
    case Command::Grade:
      Grade();
      return true;
    case Command::SaveExam:
      if (ExamFiles* files = Framework().Files()) files->SaveExam();
      return true;
    case Command::InsertRows:
      InsertRows();
      return true;
    case Command::ImportAnswers:
      ImportAnswers();
      return true;
    case Command::DeleteRows:
      DeleteRows();
      return true;
    default:
      return false;
  }
}

void GradingPage::ApplyItemLayout(const GridTable& objective_items,
                                   const GridTable& subjective_items, const ItemTypeMap& types) {
  vorn::ApplyItemLayout(table_, objective_items, subjective_items, types);
}

bool GradingPage::ImportAnswerSheet(WorkbookSource& source) {
  answers_incomplete_ = false;
  const bool named_right = source.SheetCount() > kAnswerSheetIndex &&
                           source.SheetName(kAnswerSheetIndex) == kAnswerSheetName;
  if (!named_right) {
    // The students of the previous exam never stay behind: a wrong sheet leaves the header
    // rows only.
    table_.BeginUpdate();
    table_.SetRowCount(kAnswerHeaderRows);
    for (int c = 1; c < table_.GetColumnCount(); ++c) {
      table_.SetItemText(kAnswerSheetRow, c, "");
      table_.SetItemBkColour(kAnswerSheetRow, c, kDefaultColour);
      table_.SetItemFgColour(kAnswerSheetRow, c, kDefaultColour);
    }
    table_.EndUpdate();
    table_.AutoSize();
    Ui().Error(kWrongSheetText, kWrongSheetCaption);
    return false;
  }
  ImpossibleAnswerCollector checked(table_);
  const AnswerSheetLoad load = ReadAnswerSheet(source, kAnswerSheetIndex, table_, &checked);
  return FinishAnswerSheet(load, &checked);
}

bool GradingPage::AdoptAnswerSheet(GridTable& read, const AnswerSheetLoad& load,
                                   const ImpossibleAnswerCollector* checked) {
  answers_incomplete_ = false;
  table_.TakeContents(read);
  return FinishAnswerSheet(load, checked);
}

bool GradingPage::FinishAnswerSheet(const AnswerSheetLoad& load, const ImpossibleAnswerCollector* checked) {
  if (checked) {
    std::vector<CellId> cells;
    if (std::optional<ImpossibleAnswers> found = checked->Result(table_, load, kKeptImpossible, &cells)) {
      scan_.found = std::move(*found);
      scan_.cells = std::move(cells);
      scan_.revision = table_.TextRevision();
      scan_.layout = ItemLayoutText(table_);
      scan_.done = true;
    }
  }
  MarkImpossibleAnswers();
  table_.AutoSize();
  answers_incomplete_ = load.out_of_memory || !load.status.ok();
  if (load.out_of_memory) {
    Ui().Error(kOutOfMemoryText, "");
    return false;
  }
  if (!load.status.ok()) {
    Ui().Error(std::string(kLoadErrorText) + ": " + WorkbookErrorText(load.status.error), kLoadCaption);
    return false;
  }
  if (load.empty_rows > 0) {
    Ui().ShowMessage({"学生答案中有" + FormatInt(load.empty_rows) + "行空行(没有学号也没有答案), 已跳过",
                      kLoadCaption, MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
  }
  if (load.header_mismatch_count > 0) {
    std::string text = "学生答案第一行的题号与试卷设置不一致(" + FormatInt(load.header_mismatch_count) +
                       "列), 请核对或用导入答案按题号导入";
    for (std::size_t i = 0; i < load.header_mismatches.size(); ++i) {
      const int c = load.header_mismatches[i] - 1;
      const std::string_view key = table_.ItemTextView(kAnswerKeyRow, c);
      const std::string_view header = table_.ItemTextView(kAnswerSheetRow, c);
      text += i == 0 ? "\n" : "; ";
      text += "第" + FormatInt(c + 1) + "列 " + (header.empty() ? std::string("(空)") : std::string(header)) +
              " ≠ " + (key.empty() ? std::string("(无)") : std::string(key));
    }
    if (load.header_mismatch_count > static_cast<int>(load.header_mismatches.size())) text += " ...";
    Ui().ShowMessage({text, kLoadCaption, MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk});
  }
  return true;
}

bool GradingPage::FitsXlsSheet(const GridTable& objective_items, const GridTable& subjective_items) const {
  return AnswerSheetKeys(objective_items, subjective_items).size() < kXlsMaxColumns &&
         table_.GetColumnCount() <= static_cast<int>(kXlsMaxColumns) &&
         table_.GetRowCount() - kAnswerHeaderRows < static_cast<int>(kXlsMaxRows);
}

bool GradingPage::WriteAnswerSheet(WorkbookSink& sink, SaveFormat format, const GridTable& objective_items,
                                   const GridTable& subjective_items) const {
  if (!sink.WriteText(0, 0, "学号")) return false;
  // The header row names each column by its item's key, in column order (the columns stand
  // in key order), so that a reload finds 设置题号 and EXCEL题号 alike; a column that no item
  // owns keeps the question number its sheet gave it.
  std::vector<std::string> keys = AnswerSheetKeys(objective_items, subjective_items);
  for (int col = static_cast<int>(keys.size()) + 1; col < table_.GetColumnCount(); ++col)
    keys.emplace_back(table_.ItemTextView(kAnswerSheetRow, col));
  std::uint32_t c = 1;
  for (const std::string& key : keys)
    if (!WriteSheetCell(sink, format, 0, c++, key)) return false;
  const int cols = table_.GetColumnCount();
  for (int r = kAnswerHeaderRows; r < table_.GetRowCount(); ++r) {
    const auto row = static_cast<std::uint32_t>(r - kAnswerHeaderRows + 1);
    const std::span<const CompactText> texts = table_.RowTexts(r);
    for (int col = 0; col < cols; ++col) {
      if (!WriteSheetCell(sink, format, row, static_cast<std::uint32_t>(col),
                          texts[static_cast<std::size_t>(col)].View()))
        return false;
    }
  }
  return true;
}

namespace {

// For every palette index i of the answer table: [2 i] is entry i with the default colour,
// [2 i + 1] with dark red as text colour and light red as background. Asking for a colour may add
// palette entries; the loop runs on over them, so every index the painting can meet or write
// is covered and the row loop reads the maps without checks. The entries reachable this way
// are the table's own sets with three text and three background colours, so the loop ends.
struct PaintMaps {
  std::vector<std::uint32_t> text;
  std::vector<std::uint32_t> back;
};

PaintMaps MakePaintMaps(GridTable& table) {
  PaintMaps m;
  for (std::uint32_t i = 0; i < table.PaletteSize(); ++i) {
    for (Colour c : {kDefaultColour, kDarkRed}) m.text.push_back(table.WithForeground(i, c));
    // A score over its limit stays readable: dark text on light red.
    for (Colour c : {kDefaultColour, kLightRed}) m.back.push_back(table.WithBackground(i, c));
  }
  return m;
}

// Adjacent item columns, as the painting walks them: `count` columns from table column `col`,
// the first being item `item` of its kind.
struct ColumnRun {
  std::size_t col, item, count;
};

std::vector<ColumnRun> RunsOf(const std::vector<std::size_t>& cols) {
  std::vector<ColumnRun> runs;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    if (!runs.empty() && runs.back().col + runs.back().count == cols[k]) {
      ++runs.back().count;
    } else {
      runs.push_back({cols[k], k, 1});
    }
  }
  return runs;
}

}  // namespace

void PaintMarking(GridTable& answers, const GradingResult& marking) {
  const int students = marking.tallies.students;
  const int cols = answers.GetColumnCount();
  if (students <= 0 || answers.GetRowCount() < kAnswerHeaderRows + students) return;
  std::vector<std::size_t> objective_cols, subjective_cols;
  for (int c = 1; c < cols; ++c) {
    const int kind = ItemKindOf(answers, c);
    if (kind == kObjectiveKind) objective_cols.push_back(static_cast<std::size_t>(c));
    if (kind == kSubjectiveKind) subjective_cols.push_back(static_cast<std::size_t>(c));
  }
  if (objective_cols.size() != static_cast<std::size_t>(marking.objective_columns) ||
      subjective_cols.size() != static_cast<std::size_t>(marking.subjective_columns) ||
      marking.objective_patterns.Students() != static_cast<std::size_t>(students))
    return;
  for (std::size_t s = 0; s < static_cast<std::size_t>(students); ++s)
    if (marking.objective_patterns.TextOf(s).size() != objective_cols.size()) return;
  std::size_t first_col = static_cast<std::size_t>(cols), last_col = 0;
  for (const auto* list : {&objective_cols, &subjective_cols}) {
    for (std::size_t c : *list) {
      first_col = std::min(first_col, c);
      last_col = std::max(last_col, c);
    }
  }
  if (first_col > last_col) return;

  answers.WriteOutFollowingRows();
  const PaintMaps paint = MakePaintMaps(answers);
  const std::uint32_t* text_paint = paint.text.data();
  const std::uint32_t* back_paint = paint.back.data();
  const std::vector<PaletteIndex> default_row(static_cast<std::size_t>(cols), 0);
  const std::vector<ColumnRun> objective_runs = RunsOf(objective_cols);
  // Once a table has been painted its objective cells mostly hold one of two indices, the
  // default-coloured d and the red r, that paint into each other: a cell holding 0, d or r
  // becomes d or r by its mark alone, without a look-up (a loop the compiler can widen).
  const std::uint32_t default_index = text_paint[0], red_index = text_paint[1];
  const bool two_indices = text_paint[2 * default_index] == default_index &&
                           text_paint[2 * default_index + 1] == red_index &&
                           text_paint[2 * red_index] == default_index && text_paint[2 * red_index + 1] == red_index;
  const std::size_t subjective_count = subjective_cols.size();
  const std::vector<std::uint32_t>& over_cells = marking.over_limit_cells;
  // Rows are painted in ranges side by side: a row's indices are its own vector, and nothing
  // else of the table is written, so the ranges touch nothing in common. The observers hear of
  // the changed rows afterwards, in row order, from this thread.
  std::vector<char> row_changed(static_cast<std::size_t>(students), 0);
  constexpr std::size_t kRangeRows = 512;
  ParallelFor(static_cast<std::size_t>(students), kRangeRows, [&](std::size_t begin, std::size_t end, std::size_t) {
    // The new indices of a row that has none yet; only item columns are ever written, the
    // others stay 0 as in the row.
    std::vector<PaletteIndex> new_row(static_cast<std::size_t>(cols), 0);
    // Held here, not read through the captures: the index stores below could alias those.
    const auto d = static_cast<PaletteIndex>(default_index), r_index = static_cast<PaletteIndex>(red_index);
    auto over = std::lower_bound(over_cells.begin(), over_cells.end(), begin * subjective_count);
    const auto over_end = over_cells.end();
    for (std::size_t s = begin; s < end; ++s) {
      const int r = kAnswerHeaderRows + static_cast<int>(s);
      const bool has_attrs = !answers.RowAttrIndices(r).empty();
      // A row with indices is repainted where it stands; a row without gets some only when a
      // cell of it turns red.
      PaletteIndex* attrs = has_attrs ? answers.WritableRowAttrIndices(r).data() : new_row.data();
      const PaletteIndex* current = has_attrs ? attrs : default_row.data();
      std::uint32_t changed = 0;
      const char* p = marking.objective_patterns.TextOf(s).data();
      for (const ColumnRun& run : objective_runs) {
        const PaletteIndex* now = current + run.col;
        PaletteIndex* out = attrs + run.col;
        const char* mark = p + run.item;
        std::uint32_t others = 1;
        if (two_indices) {
          // Read first: a row that keeps its colours is not written (the indices of a large
          // table are more memory than the marks).
          std::uint32_t diff = 0;
          others = 0;
          for (std::size_t i = 0; i < run.count; ++i) {
            others |= static_cast<std::uint32_t>(now[i] != 0 && now[i] != d && now[i] != r_index);
            diff |= static_cast<std::uint32_t>((mark[i] == '0' ? r_index : d) ^ now[i]);
          }
          if (others == 0 && (diff != 0 || out != now)) {
            for (std::size_t i = 0; i < run.count; ++i) out[i] = mark[i] == '0' ? r_index : d;
          }
          changed |= diff;
        }
        if (others != 0) {
          for (std::size_t i = 0; i < run.count; ++i) {
            const std::uint32_t want = text_paint[2 * now[i] + static_cast<std::uint32_t>(mark[i] == '0')];
            changed |= want ^ now[i];
            out[i] = static_cast<PaletteIndex>(want);
          }
        }
      }
      const std::size_t row_cells = s * subjective_count;
      for (std::size_t k = 0; k < subjective_count; ++k) {
        while (over != over_end && *over < row_cells + k) ++over;
        const bool is_over = over != over_end && *over == row_cells + k;
        const std::size_t c = subjective_cols[k];
        const std::uint32_t now = current[c];
        const std::uint32_t want = back_paint[2 * now + static_cast<std::uint32_t>(is_over)];
        changed |= want ^ now;
        // The scratch row is filled whole; a row's own indices only where they change.
        if (want != now || !has_attrs) attrs[c] = static_cast<PaletteIndex>(want);
      }
      if (changed != 0) {
        if (!has_attrs) {
          const std::span<PaletteIndex> made = answers.WritableRowAttrIndices(r);
          std::copy(new_row.begin(), new_row.end(), made.begin());
        }
        row_changed[s] = 1;
      }
    }
  });
  for (std::size_t s = 0; s < row_changed.size(); ++s) {
    if (!row_changed[s]) continue;
    const int r = kAnswerHeaderRows + static_cast<int>(s);
    answers.CellsChanged(r, static_cast<int>(first_col), r, static_cast<int>(last_col));
  }
  // Partial credit is rare beside right and wrong: those cells are painted one by one.
  const std::size_t per_student = objective_cols.size();
  for (const std::uint32_t cell : marking.partial_cells) {
    if (per_student == 0 || cell / per_student >= static_cast<std::size_t>(students)) break;
    answers.SetItemFgColour(kAnswerHeaderRows + static_cast<int>(cell / per_student),
                            static_cast<int>(objective_cols[cell % per_student]), kDarkOrange);
  }
}

std::string RescoreTableTsv(const RescoreComparison& comparison) {
  std::string out;
  for (const std::vector<std::string>& row : RescoreTableRows(comparison)) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out.push_back('\t');
      out += row[c];
    }
    out += "\r\n";
  }
  return out;
}

std::string SaveRescoreTable(const std::string& path, const RescoreComparison& comparison) {
  const std::vector<std::vector<std::string>> rows = RescoreTableRows(comparison);
  const std::string failed = "无法保存 " + path + ": ";
  if (EndsWithCsv(path)) {
    std::string text = "\xEF\xBB\xBF";
    for (const std::vector<std::string>& row : rows) {
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) text.push_back(',');
        text += CsvField(row[c]);
      }
      text += "\r\n";
    }
    SaveResult result;
    if (!WriteFileAtomically(path, [&](int fd) { return WriteAllToFd(fd, text.data(), text.size()); }, &result))
      return failed + SaveFailureText(result.failure);
    return "";
  }
  const SaveFormat format = SaveFormatOfPath(path);
  if (format == SaveFormat::kXls && rows.size() > kXlsMaxRows)
    return "学生人数超过Excel 97-2003工作表的上限, 请保存为.xlsx文件";
  std::unique_ptr<WorkbookSink> sink = CreateWorkbookSink(path, format);
  if (!sink || !sink->AddSheet(kRescoreSheetName)) return failed + (sink ? WorkbookSinkErrorText(*sink) : "");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& t = rows[r][c];
      if (t.empty()) continue;
      const auto row = static_cast<std::uint32_t>(r), col = static_cast<std::uint32_t>(c);
      // Examination numbers stay text: a number would lose their leading zeros.
      const bool ok = r > 0 && c > 0 && IsPlainNumber(t) ? sink->WriteNumber(row, col, RealValue(t))
                                                          : sink->WriteText(row, col, CutToUnits(t, MaxCellTextUnits(format)));
      if (!ok) return failed + WorkbookSinkErrorText(*sink);
    }
  }
  if (!sink->Finish()) {
    const int error = errno;
    const SaveFailure failure = WorkbookSinkSaveFailure(*sink, error);
    return failed + WorkbookSinkFailureText(*sink, failure, error);
  }
  return "";
}

void GradingPage::Grade() {
  Framework().CommitOpenEdit();
  BusyGuard busy;
  // Without a page to show the statistics there is nothing to grade for.
  if (!Framework().FindPage(kPageStatistics)) return;
  // A key with a letter beyond its options would mark every student wrong on its item.
  std::optional<std::string> bad_key = InvalidStandardAnswerText(session_.Definition().ObjectiveItems());
  if (!bad_key) bad_key = InvalidKeyInAnswerTable(table_);
  if (bad_key) {
    Ui().Error(*bad_key, kInvalidStandardAnswerCaption);
    return;
  }
  const ImpossibleScan& scan = ScanImpossibleAnswers();
  const ImpossibleAnswers& found = scan.found;
  const std::vector<CellId> impossible = scan.cells;
  if (found.count > 0) {
    const ImpossibleAnswer& first = found.first.front();
    const std::string text = FillTemplate(kImpossibleQuestion, FormatInt(static_cast<long long>(found.count))) +
                             "\n第一个: 第" + FormatInt(first.row - kAnswerHeaderRows + 1) + "行 " +
                             DescribeImpossibleAnswer(first);
    if (Ui().ShowMessage({text, kImpossibleCaption, MsgIcon::kQuestion, MsgButtons::kYesNo, MsgResult::kYes}) !=
        MsgResult::kYes)
      return;
  }
  // The previous run of this exam, for the comparison after rescoring.
  const std::string scoring = ScoringText();
  // Unchanged answers under an unchanged scoring give the same totals: nothing to compare.
  const GradingRun* before = session_.LatestRun();
  const bool compare = graded_scoring_.has_value() && before != nullptr &&
                       (scoring != *graded_scoring_ || before->answers_revision != session_.AnswersRevision());
  std::vector<RunEntry> previous;
  if (compare) previous = RunEntries(*session_.LatestRun());

  // Marking a large exam takes long enough that the window must keep repainting: it runs
  // beside it, reading the table the window only paints meanwhile. 取消 keeps the previous
  // run and its figures as they were.
  GradingResult marking;
  bool marked = false;
  auto rules = ResolveColumnRules(table_, session_.Rules());
  const bool finished = Ui().RunLongWork({"正在统计…", [&](WorkProgress& progress) {
                                            if (progress.Cancelled()) return;
                                            marking = MarkStudents(table_, rules, std::move(spare_marking_));
                                            marked = true;
                                          }});
  if (!finished) {
    if (marked) spare_marking_ = std::move(marking);
    Ui().ShowStatus("已取消统计");
    return;
  }
  std::unique_ptr<GradingRun> run = session_.TakeRun();
  if (!run) run = std::make_unique<GradingRun>();
  table_.BeginUpdate();
  run->rules = std::move(rules);
  spare_marking_ = std::move(run->marking);
  run->marking = std::move(marking);
  PaintMarking(table_, run->marking);
  // The marking paints every subjective background; the cells that cannot be right keep theirs
  // beside the marking's text colours.
  for (const CellId& cell : impossible) table_.SetItemBkColour(cell.row, cell.col, kLightRed);
  marked_layout_ = ItemLayoutText(table_);
  run->student_numbers.resize(run->marking.students.size());
  // Each row lies elsewhere in memory: the rows are read side by side, not one after the other.
  std::vector<CompactText>& numbers = run->student_numbers;
  ParallelFor(numbers.size(), 2048, [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::span<const CompactText> row = table_.RowTexts(kAnswerHeaderRows + static_cast<int>(i));
      numbers[i] = row.empty() ? CompactText() : row[0];
    }
  });
  table_.EndUpdate();
  run->objective_indices.clear();
  run->subjective_indices.clear();
  run->statistics.clear();
  run->sorted_totals.clear();
  run->ranks.clear();
  const bool over_limit = run->marking.over_limit;
  // The pages that show the run take it from here: first the score table and the item
  // analyses, then the statistics, which use the analyses' indices.
  session_.SetRun(std::move(run));
  session_.NotifyChanged(SessionChange::kItemsAnalysed);

  // A score over its limit is among the cells the user already chose to grade with.
  if (!over_limit || found.count > 0 || Ui().AskYesNo(kOverLimitQuestion, kOverLimitCaption)) {
    Framework().ActivatePage(kPageHistogram);
  }
  table_.Redraw();
  if (compare) ShowRescoreComparison(previous, scoring != *graded_scoring_);
  graded_scoring_ = scoring;
}

std::string GradingPage::ScoringText() const {
  std::string out = ItemLayoutText(table_);
  for (const std::vector<std::string>& row : ScoringRuleSheetRows(session_.Rules())) {
    for (const std::string& cell : row) {
      out += cell;
      out.push_back('\t');
    }
    out.push_back('\n');
  }
  return out;
}

void GradingPage::ShowRescoreComparison(const std::vector<RunEntry>& previous, bool scoring_changed) {
  const GradingRun* run = session_.LatestRun();
  if (!run) return;
  const std::vector<RunEntry> current = RunEntries(*run);
  const RescoreComparison comparison = CompareRuns(previous, current);
  // Students typed in or deleted since are no rescoring; a changed key that moved nobody is
  // still worth a word, since that is what the teacher wants to know.
  if (comparison.changed == 0 && !scoring_changed) return;
  std::string summary = comparison.changed == 0 ? std::string("没有学生的总分发生变化")
                                                : FormatInt(comparison.changed) + " 名学生的总分发生变化";
  summary += " (共 " + FormatInt(static_cast<long long>(current.size())) + " 名学生";
  if (comparison.added > 0) summary += "，新增 " + FormatInt(comparison.added) + " 名";
  if (comparison.removed > 0) summary += "，删除 " + FormatInt(comparison.removed) + " 名";
  summary += ")";
  const std::string& exam = session_.Definition().GetExamPath();
  const std::size_t slash = exam.find_last_of('/');
  Ui().ShowRescoreComparison(summary, comparison, slash == std::string::npos ? std::string() : exam.substr(0, slash));
}

bool SaveRescoreTableAs(UiServices& ui, const RescoreComparison& comparison, const std::string& folder) {
  FileDialogRequest request;
  request.save = true;
  request.title = kRescoreSaveCaption;
  request.filter = kRescoreTableFilter;
  request.default_extension = kRescoreTableExtensions[0];
  request.initial_name = std::string(kRescoreSheetName) + ".xlsx";
  request.initial_folder = folder;
  request.confirm_overwrite = true;
  int chosen = 0;
  request.chosen_filter = &chosen;
  std::optional<std::string> path = ui.ChooseFile(request);
  if (!path || path->empty()) return false;
  const std::string lower = AsciiLower(*path);
  bool has_extension = false;
  for (const char* ext : kRescoreTableExtensions) {
    const std::string dotted = std::string(".") + ext;
    has_extension |= lower.size() > dotted.size() && lower.compare(lower.size() - dotted.size(), dotted.size(), dotted) == 0;
  }
  if (!has_extension) *path += std::string(".") + kRescoreTableExtensions[std::clamp(chosen, 0, 2)];
  const std::string error = SaveRescoreTable(*path, comparison);
  if (!error.empty()) {
    ui.Error(error, kRescoreSaveCaption);
    return false;
  }
  ui.ShowStatus("已保存 " + *path);
  return true;
}

void GradingPage::CheckStudentCell(int row, int col) {
  if (row < kAnswerHeaderRows || row >= table_.GetRowCount() || col < 1 || col >= table_.GetColumnCount()) return;
  // A sheet column of no item is kept as it came; nothing marks it.
  if (table_.ItemTextView(kAnswerKeyRow, col).empty()) return;
  if (ItemKindOf(table_, col) == kObjectiveKind) {
    std::string normal = NormaliseTypedAnswer(table_.ItemTextView(row, col));
    if (normal != table_.ItemTextView(row, col)) table_.SetItemText(row, col, normal);
  }
  PaintCheck(table_, row, col, CheckAnswerCell(table_, col, table_.ItemTextView(row, col)).has_value());
}

const GradingPage::ImpossibleScan& GradingPage::ScanImpossibleAnswers() {
  const std::uint64_t revision = table_.TextRevision();
  std::string layout = ItemLayoutText(table_);
  if (scan_.done && scan_.revision == revision && scan_.layout == layout) return scan_;
  scan_.cells.clear();
  scan_.found = FindImpossibleAnswers(table_, kKeptImpossible, &scan_.cells);
  scan_.revision = revision;
  scan_.layout = std::move(layout);
  scan_.done = true;
  return scan_;
}

void GradingPage::MarkImpossibleAnswers() {
  // Painting changes no text, so the scan stays as it is while the cells are painted.
  const std::vector<CellId>& cells = ScanImpossibleAnswers().cells;
  // Only a light red cell can lose the mark, and the palette tells which indices are light red:
  // a table without any (a fresh load) is not walked, and otherwise only its rows that hold one.
  const std::uint32_t palette = table_.PaletteSize();
  std::vector<char> red(palette, 0);
  bool any_red = false;
  for (std::uint32_t i = 0; i < palette; ++i) {
    red[i] = table_.PaletteAttributes(i).background == kLightRed;
    any_red |= red[i] != 0;
  }
  std::vector<int> red_rows;
  if (any_red) {
    constexpr std::size_t kRowsPerChunk = 2048;
    const int cols = table_.GetColumnCount();
    const std::size_t students = static_cast<std::size_t>(std::max(table_.GetRowCount() - kAnswerHeaderRows, 0));
    std::vector<std::vector<int>> found(ChunkCount(students, kRowsPerChunk));
    ParallelFor(students, kRowsPerChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
      for (std::size_t s = begin; s < end; ++s) {
        const int r = kAnswerHeaderRows + static_cast<int>(s);
        // Asking a row that keeps its indices by its texts would write them out.
        std::uint32_t empty_index = 0, text_index = 0;
        if (table_.RowAttrsFollowTexts(r, &empty_index, &text_index)) {
          if (red[empty_index] || red[text_index]) found[chunk].push_back(r);
          continue;
        }
        const std::span<const PaletteIndex> attrs = table_.RowAttrIndices(r);
        if (attrs.empty()) continue;
        bool has = false;
        for (int c = 1; c < cols; ++c) has |= red[attrs[static_cast<std::size_t>(c)]] != 0;
        if (has) found[chunk].push_back(r);
      }
    });
    for (const std::vector<int>& part : found) red_rows.insert(red_rows.end(), part.begin(), part.end());
  }
  table_.BeginUpdate();
  // The cells listed come row by row, column by column, and so does this walk.
  auto next = cells.begin();
  auto red_row = red_rows.begin();
  const int cols = table_.GetColumnCount();
  while (next != cells.end() || red_row != red_rows.end()) {
    const int r = red_row == red_rows.end() ? next->row
                  : next == cells.end()     ? *red_row
                                            : std::min(next->row, *red_row);
    if (red_row == red_rows.end() || *red_row != r) {
      while (next != cells.end() && next->row == r) PaintCheck(table_, r, (next++)->col, true);
      continue;
    }
    ++red_row;
    for (int c = 1; c < cols; ++c) {
      const bool listed = next != cells.end() && next->row == r && next->col == c;
      if (listed) {
        ++next;
        PaintCheck(table_, r, c, true);
      } else if (table_.GetItemBkColour(r, c) == kLightRed) {
        PaintCheck(table_, r, c, false);
      }
    }
  }
  table_.EndUpdate();
  marked_layout_ = ItemLayoutText(table_);
}

void GradingPage::OnActivated() {
  if (ItemLayoutText(table_) != marked_layout_) MarkImpossibleAnswers();
}

const GradingResult& GradingPage::LastResult() const {
  const GradingRun* run = session_.LatestRun();
  return run ? run->marking : no_result_;
}

std::uint64_t GradingPage::RunNumber() const {
  const GradingRun* run = session_.LatestRun();
  return run ? run->number : 0;
}

bool GradingPage::GradedTableCurrent() const {
  const GradingRun* run = session_.LatestRun();
  return run && run->answers_revision == session_.AnswersRevision();
}

bool GradingPage::ImportAnswers() {
  Framework().CommitOpenEdit();
  FileDialogRequest request;
  request.save = false;
  request.title = kImportCaption;
  request.filter = kImportFilter;
  const std::optional<std::string> path = Ui().ChooseFile(request);
  if (!path) return false;
  return ImportAnswersFrom(*path);
}

bool GradingPage::ImportAnswersFrom(const std::string& path) {
  BusyGuard busy;
  bool has_items = false;
  for (int c = 1; c < table_.GetColumnCount() && !has_items; ++c)
    has_items = !table_.ItemTextView(kAnswerKeyRow, c).empty();
  if (!has_items) {
    Ui().Error(kNoItemsText, kImportCaption);
    return false;
  }
  AnswerImport staged;
  WorkbookStatus status;
  try {
    std::unique_ptr<WorkbookSource> source = OpenWorkbookFile(path, status);
    if (source) status = ReadAnswerImport(*source, table_, staged);
  } catch (const std::bad_alloc&) {
    Ui().Error(kOutOfMemoryText, kImportCaption);
    return false;
  }
  if (!status.ok()) {
    std::string text = "无法导入答案文件 " + path + ": " + WorkbookErrorText(status.error);
    // The readers name the limit a file went past in their own Chinese words.
    if (status.error == WorkbookError::kTooLarge && !status.detail.empty()) text += " (" + status.detail + ")";
    Ui().Error(text, kImportCaption);
    return false;
  }
  if (!Ui().ConfirmAnswerImport(path, staged.summary)) return false;
  ApplyAnswerImport(staged, session_);
  MarkImpossibleAnswers();
  table_.AutoSize();
  // The run marked the previous students.
  session_.DropRun();
  session_.NotifyChanged(SessionChange::kAnswers);
  return true;
}

void GradingPage::InsertRows() {
  const std::optional<int> count = Ui().AskRowCount();
  if (!count || *count < 1 || *count > kMaxInsertedRows) return;
  const int first = table_.GetRowCount();
  AppendNumberedRows(table_, *count);
  Undo().RecordRows(table_, first, table_.GetRowCount() - first, true);
  if (roster_shown_) RefreshRoster();
}

void GradingPage::DeleteRows() {
  const CellRange sel = table_.GetSelectedCellRange();
  if (!sel.IsValid()) return;
  const int n = StudentRowsInSpan(table_, sel.min_row, sel.max_row);
  if (n == 0) return;
  if (!Ui().AskYesNo(FillTemplate(kDeleteQuestion, FormatInt(n)), kDeleteCaption)) return;
  const int first = std::max(sel.min_row, kAnswerHeaderRows);
  RowBlock taken = TakeRows(table_, first, n);
  Undo().RecordRows(table_, first, n, false, std::move(taken));
  table_.Redraw();
}

RowBlock GradingPage::TakeRows(GridTable& grid, int first, int count) {
  if (&grid != &table_) return Page::TakeRows(grid, first, count);
  RowBlock block;
  if (first < kAnswerHeaderRows || count <= 0 || first + count > table_.GetRowCount()) return block;
  // The names and classes stand per student row, so they leave with their rows.
  std::vector<StudentAttributes>& students = session_.Students();
  const auto s = static_cast<std::size_t>(first - kAnswerHeaderRows);
  if (s < students.size()) {
    const auto from = students.begin() + static_cast<std::ptrdiff_t>(s);
    const auto to = from + std::min<std::ptrdiff_t>(count, students.end() - from);
    block.students.assign(std::make_move_iterator(from), std::make_move_iterator(to));
    students.erase(from, to);
  }
  block.rows = table_.ExtractRows(first, first + count - 1);
  if (roster_shown_) RefreshRoster();
  return block;
}

bool GradingPage::PutRows(GridTable& grid, int first, RowBlock block) {
  if (&grid != &table_) return Page::PutRows(grid, first, std::move(block));
  if (first < kAnswerHeaderRows) return false;
  const std::size_t count = block.rows.size();
  if (!table_.InsertRows(first, std::move(block.rows))) return false;
  std::vector<StudentAttributes>& students = session_.Students();
  const auto s = static_cast<std::size_t>(first - kAnswerHeaderRows);
  // Students after the gap keep theirs; a roster that ended before it needs nothing.
  if (!block.students.empty() || s < students.size()) {
    block.students.resize(count);
    if (students.size() < s) students.resize(s);
    students.insert(students.begin() + static_cast<std::ptrdiff_t>(s),
                    std::make_move_iterator(block.students.begin()),
                    std::make_move_iterator(block.students.end()));
  }
  if (roster_shown_) RefreshRoster();
  table_.Redraw();
  return true;
}

int GradingPage::GrowForPaste(GridTable& grid, int missing) {
  if (&grid != &table_ || missing <= 0) return -1;
  const std::string n = FormatInt(missing);
  const MsgResult answer = Ui().ShowMessage({"粘贴的数据比下面的行多" + n + "行，是否添加" + n + "个学生?",
                                             "粘贴", MsgIcon::kQuestion, MsgButtons::kYesNo, MsgResult::kYes});
  if (answer != MsgResult::kYes) return 0;
  const int first = table_.GetRowCount();
  AppendNumberedRows(table_, missing);
  Undo().RecordRows(table_, first, table_.GetRowCount() - first, true);
  if (roster_shown_) RefreshRoster();
  return table_.GetRowCount() - first;
}

std::string GradingPage::PasteColumnNoun(const GridTable& grid) const {
  return &grid == &table_ ? "题目" : Page::PasteColumnNoun(grid);
}

}  // namespace vorn
