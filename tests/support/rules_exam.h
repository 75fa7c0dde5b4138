#pragma once
// A small exam with a 评分规则 sheet, one item per rule, and students whose answers cover the
// cases each rule must tell apart. The totals below are worked out by hand from the rules:
//
// 001-001 ABC  4  少选 部分分 2      001-004 A  2  送分
// 001-002 ABCD 4  每选项 部分分 1    001-005 D  3  作废
// 001-003 B    2  全对 备选答案 C    002-001 10 (subjective) 送分, 002-002 75 (subjective)
//
// student  001-001  001-002  001-003  001-004  001-005  002-001  002-002  objective  total
// s1       ABC  4   ABCD 4   B    2   ""   2   D    0   3        4        12         26
// s2       AB   2p  AB   2p  C    2   A    2   D    0   0        5        8          23
// s3       ABCD 0   E    0   b    2   x    2   A    0   10       2        4          16
// s4       ""   0   aab  2p  BC   0   ""   2   ""   0   ""       ""       4          14
// s5       A1   0   DCBA 4   c    2   C    2   B    0   5        1        8          19
// s6       CBA  4   ABCDE 0  BB   0   B    2   D    0   7        0        6          16
// (p: partial; 002-001 is 送分, so every student has its 10 whatever was typed.)

#include <string>
#include <vector>

#include "common/text.h"
#include "xls/xls_workbook.h"

namespace vorn::testing {

using SheetRows = std::vector<std::vector<std::string>>;

inline const SheetRows kRulesObjectiveSheet = {{"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"},
                                               {"1", "1", "ABC", "4", "4"},
                                               {"1", "2", "ABCD", "4", "4"},
                                               {"1", "3", "B", "2", "4"},
                                               {"1", "4", "A", "2", "4"},
                                               {"1", "5", "D", "3", "4"}};
inline const SheetRows kRulesSubjectiveSheet = {{"大题序号", "小题序号", "小题分值"}, {"2", "1", "10"}, {"2", "2", "75"}};
inline const SheetRows kRulesAnswerSheet = {
    {"学号", "001-001", "001-002", "001-003", "001-004", "001-005", "002-001", "002-002"},
    {"s1", "ABC", "ABCD", "B", "", "D", "3", "4"},
    {"s2", "AB", "AB", "C", "A", "D", "0", "5"},
    {"s3", "ABCD", "E", "b", "x", "A", "10", "2"},
    {"s4", "", "aab", "BC", "", "", "", ""},
    {"s5", "A1", "DCBA", "c", "C", "B", "5", "1"},
    {"s6", "CBA", "ABCDE", "BB", "B", "D", "7", "0"}};
inline const SheetRows kRulesSettingsSheet = {{"客大题数", "1"},   {"客起始题号", "1"}, {"主大题数", "1"},
                                              {"主起始题号", "2"}, {"直方图间隔", "5"}, {"直方图断数", "8"},
                                              {"及格线", "60"},    {"优秀线", "85"},   {"统计分段数量", "5"}};
// The group row "1" gives every objective item of group 1 送分; only 001-004 keeps it, the
// others have rows of their own, which win over the group's whatever the order.
inline const SheetRows kRulesSheet = {{"题号", "规则", "部分分", "备选答案"},
                                      {"1", "送分", "", ""},
                                      {"1-1", "少选", "2", ""},
                                      {"001-002", "每选项", "1", ""},
                                      {"1-3", "", "", "C"},
                                      {"1-5", "作废", "", ""},
                                      {"2-1", "送分", "", ""}};
// Per student s1 .. s6: objective score and total, as above.
inline const float kRulesObjective[6] = {12, 8, 4, 4, 8, 6};
inline const float kRulesTotals[6] = {26, 23, 16, 14, 19, 16};

// Writes an .xls exam workbook of `sheets` named `names`; digits-only texts become numbers.
inline bool WriteSheetsXls(const std::string& path, const std::vector<SheetRows>& sheets,
                           const std::vector<std::string>& names) {
  XlsWorkbook book;
  book.CreateBlank(static_cast<unsigned>(sheets.size()));
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    book.RenameSheet(static_cast<unsigned>(s), Utf8ToUtf16(names[s]));
    for (std::size_t r = 0; r < sheets[s].size(); ++r)
      for (std::size_t c = 0; c < sheets[s][r].size(); ++c) {
        const std::string& t = sheets[s][r][c];
        if (t.empty()) continue;
        XlsCell* cell =
            book.SheetAt(static_cast<unsigned>(s))->CellAt(static_cast<unsigned>(r), static_cast<unsigned>(c));
        if (t.find_first_not_of("0123456789.") == std::string::npos) cell->SetDouble(RealValue(t));
        else cell->SetWideText(Utf8ToUtf16(t));
      }
  }
  return book.SaveToFile(path);
}

// The exam above, with `rules` as its 评分规则 sheet (none when empty).
inline bool WriteRulesExam(const std::string& path, const SheetRows& rules = kRulesSheet,
                           const SheetRows& answers = kRulesAnswerSheet) {
  std::vector<SheetRows> sheets = {kRulesObjectiveSheet, kRulesSubjectiveSheet, answers, kRulesSettingsSheet};
  std::vector<std::string> names = {"客观题标准", "主观题标准", "学生答案", "考试信息"};
  if (!rules.empty()) {
    sheets.push_back(rules);
    names.push_back("评分规则");
  }
  return WriteSheetsXls(path, sheets, names);
}

}  // namespace vorn::testing
