/*
 * Shows the class comparison of the latest run as two read-only tables, a heat map laid over the
 * second one, and the numbers behind a bar chart. Session changes mark the figures stale through
 * dirty_, and Refresh rebuilds them when the page is activated, or at once when it is already in
 * front. Refresh ends either in filled tables with an empty notice or in Clear with a reason, so
 * tables, bars and notice change together. The listener is called last, when they agree.
 */
#include "pages/class_comparison_page.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "exam/roster_sheet.h"
#include "pages/export.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "report/class_report.h"

namespace vorn {

namespace {

// One anchor of the heat scale. The anchors must rise in `at` without repeats, because HeatColour
// divides by the distance between neighbours.
struct Stop {
  double at;
  Colour colour;
};
// Soft enough that dark text stays readable on every one of them.
constexpr Stop kHeatStops[] = {
    {0.0, Rgb(230, 108, 98)},
    {0.5, Rgb(250, 218, 112)},
    {1.0, Rgb(112, 190, 122)},
};
constexpr Colour kNoRateColour = Rgb(210, 210, 210);

// The cast comes before the subtraction because the channels are unsigned: from 250 to 112 the
// difference must be -138, not a wrapped huge value. Halfway gives 250 - 69 = 181.
unsigned Mix(unsigned a, unsigned b, double t) {
  return static_cast<unsigned>(std::lround(a + (static_cast<double>(b) - a) * t));
}

// Undoes the sRGB curve, turning a channel of 0..255 into linear light of 0..1; the luminance
// weights in TextColourOn hold for linear values.
double Linear(unsigned channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

void InitTable(GridTable& table) {
  table.SetEditable(false);
  table.SetDefaultBkColour(kLightYellow);
  table.SetRowCount(1);
  table.SetColumnCount(1);
  table.SetFixedRowCount(1);
  table.SetFixedColumnCount(1);
  table.SetItemText(0, 0, "班级");
  table.AutoSize();
}

// Replaces the table's rows by `rows` (row 0 the headings).
void Fill(GridTable& table, const std::vector<std::vector<std::string>>& rows) {
  // Focus and selection are dropped before the resize, since the new table may be smaller than the
  // cells they point to.
  table.BeginUpdate();
  table.SetFocusCell(-1, -1);
  table.ClearSelection();
  std::size_t columns = 1;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  table.SetRowCount(static_cast<int>(rows.size()));
  table.SetColumnCount(static_cast<int>(columns));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Short rows are padded with empty cells to the width of the longest one.
    std::vector<CompactText> cells(columns);
    for (std::size_t c = 0; c < rows[r].size(); ++c) cells[c] = CompactText(rows[r][c]);
    table.AssignRow(static_cast<int>(r), cells);
  }
  table.EndUpdate();
}

}  // namespace

Colour HeatColour(double rate) {
  if (std::isnan(rate)) return kNoRateColour;
  rate = std::clamp(rate, 0.0, 1.0);
  const Stop* lo = &kHeatStops[0];
  const Stop* hi = &kHeatStops[1];
  if (rate > kHeatStops[1].at) {
    lo = &kHeatStops[1];
    hi = &kHeatStops[2];
  }
  const double t = (rate - lo->at) / (hi->at - lo->at);
  return Rgb(Mix(lo->colour.red, hi->colour.red, t), Mix(lo->colour.green, hi->colour.green, t),
             Mix(lo->colour.blue, hi->colour.blue, t));
}

Colour TextColourOn(Colour background) {
  const double luminance = 0.2126 * Linear(background.red) + 0.7152 * Linear(background.green) +
                           0.0722 * Linear(background.blue);
  // The contrast against black and against white are equal at about 0.18.
  return luminance > 0.179 ? kBlack : kWhite;
}

ClassComparisonPage::ClassComparisonPage(PageFramework& framework) : Page(framework, kPageClasses) {
  InitTable(classes_);
  InitTable(rates_);
}

void ClassComparisonPage::OnInitialUpdate() {
  classes_.AutoSize();
  rates_.AutoSize();
}

bool ClassComparisonPage::QueryCommand(Command id, CommandState& state) {
  if (!IsExportCommand(id)) return false;
  state = CommandState{};
  return true;
}

bool ClassComparisonPage::OnCommand(Command id) { return RunExportCommand(Framework(), id); }

void ClassComparisonPage::OnSessionChanged(SessionChange change) {
  if (change == SessionChange::kStatistics || change == SessionChange::kRun ||
      change == SessionChange::kExamReplaced) {
    // Set before Refresh below, which returns at once while the flag is off.
    dirty_ = true;
    // Another exam's figures never stay on screen, not even until the page is shown again.
    if (change == SessionChange::kExamReplaced) Clear(kNotGradedNotice);
    // In front, the figures follow the run once its statistics are in.
    const bool complete = change != SessionChange::kRun || !Framework().Session().LatestRun();
    // A kRun that leaves a run in the session waits for its kStatistics. A kRun without one has
    // nothing to wait for, so the page goes straight to its notice.
    if (complete && Framework().ActivePageNumber() == Number()) Refresh();
  }
}

// Leaves dirty_ alone: after an exam change the page is blank but still due for a Refresh.
void ClassComparisonPage::Clear(const std::string& notice) {
  InitTable(classes_);
  InitTable(rates_);
  bars_.clear();
  grade_mean_ = 0.0;
  paper_total_ = 0.0;
  notice_ = notice;
  if (listener_) listener_();
}

void ClassComparisonPage::Refresh() {
  if (!dirty_) return;
  // Cleared ahead of the early returns, so a notice also counts as up to date, and a listener that
  // calls Refresh again does not start a second build.
  dirty_ = false;
  const ExamSession& session = Framework().Session();
  const GradingRun* run = session.LatestRun();
  if (!run || run->marking.students.empty()) {
    Clear(kNotGradedNotice);
    return;
  }
  // Tested before BuildClassData so that an exam without a roster does not pay for the item
  // scores.
  if (!HasRoster(session.Students())) {
    Clear(kNoRosterNotice);
    return;
  }
  const std::unique_ptr<ClassData> data = BuildClassData(session);
  if (!data) {
    Clear(kNoRosterNotice);
    return;
  }
  const ClassComparison& cmp = data->comparison;
  if (cmp.error != ClassComparisonError::kNone) {
    Clear(ClassComparisonErrorText(cmp.error));
    return;
  }

  Fill(classes_, ClassTableRows(*data));
  classes_.AutoSize();
  Fill(rates_, ClassItemRateRows(*data));
  rates_.BeginUpdate();
  // Column 0 holds the class name, so item i is painted in column i + 1. With three classes the
  // rows 1 to 3 are theirs and row 4 is 全体.
  auto paint = [&](int row, const std::vector<double>& rates) {
    for (std::size_t i = 0; i < rates.size(); ++i) {
      const Colour bk = HeatColour(rates[i]);
      rates_.SetItemBkColour(row, static_cast<int>(i) + 1, bk);
      rates_.SetItemFgColour(row, static_cast<int>(i) + 1, TextColourOn(bk));
    }
  };
  for (std::size_t k = 0; k < cmp.classes.size(); ++k) paint(static_cast<int>(k) + 1, cmp.class_item_rates[k]);
  paint(static_cast<int>(cmp.classes.size()) + 1, cmp.grade_item_rates);
  rates_.EndUpdate();
  rates_.AutoSize();

  bars_.clear();
  for (const ClassRow& row : cmp.classes) bars_.push_back({row.name, row.mean});
  grade_mean_ = cmp.whole.mean;
  paper_total_ = session.Definition().GetPaperTotals().paper;
  notice_.clear();
  if (listener_) listener_();
}

}  // namespace vorn
