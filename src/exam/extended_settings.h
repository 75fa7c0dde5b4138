#pragma once
// Settings that the nine rows of 考试信息 have no room for, kept in a sheet "扩展设置" after
// the exam workbook's four sheets: row 0 the headings 项目 and 值, then one row per setting
// (label in column 0, value in column 1). Today it holds the 低分线.
//
// The sheet is written only when a setting differs from what a fresh recompute gives it (for
// the 低分线, 40% of the paper total by value: "24" and "24.00" are the same line), so an
// exam that keeps its defaults saves exactly the sheets it always had. An exam without the
// sheet, or without a row, keeps the recomputed default.

#include <string>

#include "common/workbook_io.h"
#include "exam/exam_workbook.h"
#include "exam/paper_definition.h"

namespace vorn {

inline constexpr const char* kExtendedSettingsSheetName = "扩展设置";
inline constexpr const char* kLowScoreLineLabel = "低分线";

// The 低分线 a recompute of the totals gives: 40% of the paper total as "%0.2f".
std::string DefaultLowScoreLine(const PaperSettings& settings);

// Why `text` cannot be the 低分线 of `settings`' paper (not a number, negative, beyond
// kMaxLineValue, above the paper total), in Chinese; empty when it can be.
std::string LowScoreLineProblem(const std::string& text, const PaperSettings& settings);

// True when the sheet must be written to keep `settings`.
bool NeedsExtendedSettingsSheet(const PaperSettings& settings);

// The sheet's index in `source`, looked for by name after the fourth sheet; -1 when none.
int FindExtendedSettingsSheet(const WorkbookSource& source);

struct ExtendedSettingsLoad {
  WorkbookStatus status;        // the reader's verdict on the sheet (ok without one)
  std::string low_score_line;   // "%0.2f" of the stored line; empty: keep the default
  std::string warning;          // a stored value that cannot be, and that the default is kept
};

// Reads the sheet of `source` against `settings` (the settings just loaded, whose totals
// decide what a 低分线 may be).
ExtendedSettingsLoad ReadExtendedSettings(WorkbookSource& source, const PaperSettings& settings);

// Adds the sheet to `sink` and writes the headings and every row. False when the writer fails.
bool WriteExtendedSettingsSheet(WorkbookSink& sink, SaveFormat format, const PaperSettings& settings);

}  // namespace vorn
