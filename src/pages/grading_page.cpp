#include "pages/grading_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstring>
#include <new>
#include <optional>

#include "pages/page_framework.h"
#include "common/busy_counter.h"
#include "common/colours.h"
#include "common/text.h"
#include "pages/paper_setup_page.h"
#include "exam/exam_workbook.h"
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

// The answer sheet's cell rule: a text of digits and points only (the empty text excepted,
// see below) is a number (the sink stores a whole one inside 32 bits as an integer); anything
// else is text. Examination numbers that a number would change (a leading zero before a
// digit, more than 15 digits) stay text.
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
  if (as_text) return sink.WriteText(row, col, CutToUnits(text, MaxCellTextUnits(format)));
  return sink.WriteNumber(row, col, RealValue(text));
}

}  // namespace

GradingPage::GradingPage(PageFramework& framework)
    : Page(framework, kPageGrading), table_(framework.Session().Answers()), session_(framework.Session()) {}

void GradingPage::OnInitialUpdate() {
  InitAnswerTable(table_);
  table_.AutoSize();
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
      if (auto* setup = Framework().FindPageAs<PaperSetupPage>(kPageSetup)) setup->SaveExamWorkbook();
      return true;
    case Command::InsertRows:
      InsertRows();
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
  const AnswerSheetLoad load = ReadAnswerSheet(source, kAnswerSheetIndex, table_);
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

void GradingPage::Grade() {
  Framework().CommitOpenEdit();
  BusyGuard busy;
  // Without a page to show the statistics there is nothing to grade for.
  if (!Framework().FindPage(kPageStatistics)) return;

  // The buffers of the previous run are reused by this one.
  std::unique_ptr<GradingRun> run = session_.TakeRun();
  if (!run) run = std::make_unique<GradingRun>();
  table_.BeginUpdate();
  run->marking = MarkStudents(table_, nullptr, std::move(run->marking));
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

  if (!over_limit || Ui().AskYesNo(kOverLimitQuestion, kOverLimitCaption)) {
    Framework().ActivatePage(kPageHistogram);
  }
  table_.Redraw();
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

void GradingPage::InsertRows() {
  const std::optional<int> count = Ui().AskRowCount();
  if (!count || *count < 1 || *count > kMaxInsertedRows) return;
  AppendNumberedRows(table_, *count);
}

void GradingPage::DeleteRows() {
  const CellRange sel = table_.GetSelectedCellRange();
  if (!sel.IsValid()) return;
  const int n = StudentRowsInSpan(table_, sel.min_row, sel.max_row);
  if (n == 0) return;
  if (!Ui().AskYesNo(FillTemplate(kDeleteQuestion, FormatInt(n)), kDeleteCaption)) return;
  DeleteStudentRows(table_, sel.min_row, sel.max_row);
  table_.Redraw();
}

}  // namespace vorn
