// A real exam written by another program (tests/data/fixtures/exam-small.xls): loaded through
// the setup page, which imports its answer sheet here, then graded. The per-student part of
// the score table must match the independently computed exam-small.expected.json.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pages/page_framework.h"
#include "pages/workspace.h"
#include "pages/paper_setup_page.h"
#include "pages/grading_page.h"
#include "pages/score_table_page.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

// The rows of one table of the expected file: it holds one row per line, a JSON array of
// strings without escapes.
std::vector<std::vector<std::string>> ExpectedTable(const std::string& name) {
  std::ifstream in(std::string(VORN_TEST_DATA) + "/fixtures/exam-small.expected.json");
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.find("\"" + name + "\": [") != std::string::npos) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    const std::size_t open = line.find('[');
    if (open == std::string::npos) break;  // the closing bracket of the table
    std::vector<std::string> row;
    for (std::size_t p = line.find('"', open); p != std::string::npos; p = line.find('"', p + 1)) {
      const std::size_t q = line.find('"', p + 1);
      row.push_back(line.substr(p + 1, q - p - 1));
      p = q;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ExamFixture, ScoreTableOfTheStudentsMatchesTheExpectedFile) {
  const auto expected = ExpectedTable("score_table");
  ASSERT_GT(expected.size(), 31u);

  testing::ScriptedUi ui;
  PageFramework fw(ui);
  CreateAllPages(fw);
  auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
  auto* grading = fw.FindPageAs<GradingPage>(kPageGrading);
  auto* stat = fw.FindPageAs<ScoreTablePage>(kPageStatistics);
  ASSERT_TRUE(setup->LoadExamWorkbook(std::string(VORN_TEST_DATA) + "/fixtures/exam-small.xls"));
  for (const auto& m : ui.messages) ADD_FAILURE() << "message after load: " << m.text;
  ASSERT_EQ(StudentCount(grading->AnswerTable()), 30);

  fw.ActivatePage(kPageGrading);
  ASSERT_TRUE(fw.ExecuteCommand(Command::Grade));
  const GridTable& scores = stat->ScoreTable();
  for (int r = 1; r <= 30; ++r) {
    SCOPED_TRACE(expected[r][0]);
    for (int c = 0; c <= 5; ++c) EXPECT_EQ(scores.GetItemText(r, c), expected[r][c]) << "column " << c;
  }
  // The ordered lists hold every student, lowest total first.
  const ScoreList& patterns = grading->ObjectivePatternList();
  ASSERT_EQ(patterns.size(), 30u);
  EXPECT_TRUE(std::is_sorted(patterns.begin(), patterns.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));
  EXPECT_FLOAT_EQ(patterns.front().first, 5.0f);
  EXPECT_FLOAT_EQ(patterns.back().first, 97.0f);
}

}  // namespace
}  // namespace vorn
