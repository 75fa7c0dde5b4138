// The sheet 扩展设置 of the exam workbook.

#include "exam/extended_settings.h"

#include "common/text.h"
#include "exam/roster_sheet.h"

namespace vorn {

namespace {

double DefaultLowScoreValue(const PaperSettings& s) {
  // The sum the totals recompute takes, so the default here is the text it writes.
  return RealValue(s.objective_total) + RealValue(s.subjective_total);
}

}  // namespace

// The two totals are added in double, scaled and then rounded to two decimals: "60.00" and "40.00"
// give 100 * 0.4, so "40.00".
std::string DefaultLowScoreLine(const PaperSettings& settings) {
  return Fixed2(DefaultLowScoreValue(settings) * 0.4);
}

// Blank text is refused first because SettingNumberProblem accepts an empty text as 0. The total
// is compared last, once the text is known to be a number; a line equal to the total passes.
std::string LowScoreLineProblem(const std::string& text, const PaperSettings& settings) {
  if (text.empty() || text == "NULL") return "为空";
  std::string problem = SettingNumberProblem(text, kMaxLineValue);
  if (!problem.empty()) return problem;
  if (RealValue(text) > RealValue(settings.paper_total)) return "高于试卷总分 " + settings.paper_total;
  return {};
}

// The default is rounded before the comparison, so a total of 33.33 compares against 13.33 and not
// 13.332.
bool NeedsExtendedSettingsSheet(const PaperSettings& settings) {
  return RealValue(Trim(settings.low_score_line)) != RealValue(DefaultLowScoreLine(settings));
}

int FindExtendedSettingsSheet(const WorkbookSource& source) {
  for (std::size_t i = kFirstRosterSheetIndex; i < source.SheetCount(); ++i)
    if (source.SheetName(i) == kExtendedSettingsSheetName) return static_cast<int>(i);
  return -1;
}

ExtendedSettingsLoad ReadExtendedSettings(WorkbookSource& source, const PaperSettings& settings) {
  ExtendedSettingsLoad load;
  const int index = FindExtendedSettingsSheet(source);
  if (index < 0) return load;
  SheetTexts sheet;
  // Two columns are enough: the label and its value.
  load.status = ReadSheetTexts(source, static_cast<std::size_t>(index), sheet, 2);
  // Cells read before the failure are not used; low_score_line stays empty, so the default holds.
  if (!load.status.ok()) {
    load.warning = std::string("扩展设置未能读取: ") + WorkbookErrorText(load.status.error) +
                   "，低分线使用默认值 " + DefaultLowScoreLine(settings);
    return load;
  }
  // Row 0 holds the headings; the first row of a label wins, as for the roster.
  for (std::uint32_t r = 1; r < sheet.RowCount(); ++r) {
    if (sheet.Text(r, 0) != kLowScoreLineLabel) continue;
    const std::string& text = sheet.Text(r, 1);
    const std::string problem = LowScoreLineProblem(text, settings);
    if (problem.empty()) {
      // Stored in the form a recompute writes, so a cell holding 24 loads as "24.00".
      load.low_score_line = Fixed2(RealValue(text));
    } else {
      const std::string shown = text == "NULL" ? std::string() : text;
      load.warning = std::string("扩展设置中的低分线 \"") + shown + "\" " + problem + "，已使用默认值 " +
                     DefaultLowScoreLine(settings);
    }
    // Leaves the loop after a refused value too, so a later row with the same label is not tried.
    break;
  }
  return load;
}

bool WriteExtendedSettingsSheet(WorkbookSink& sink, SaveFormat format, const PaperSettings& settings) {
  // The sheet must be added before its cells, and the chain stops at the first refusal. Trimming
  // matters because WriteExamCell writes a number only for text made of digits and points.
  return sink.AddSheet(kExtendedSettingsSheetName) && sink.WriteText(0, 0, "项目") &&
         sink.WriteText(0, 1, "值") && sink.WriteText(1, 0, kLowScoreLineLabel) &&
         WriteExamCell(sink, format, 1, 1, Trim(settings.low_score_line));
}

}  // namespace vorn
