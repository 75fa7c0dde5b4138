// What users see of a graded exam, kept byte for byte: the statistics on stdout, every cell of
// the result workbook and of __Tmp, and the three office scripts, for the sample exam, the
// 30-student fixture and a generated exam of 1,000 students. A change that moves any figure or
// byte fails here. After a change that is meant to alter one of them, re-record with
// VORN_RECORD_GOLDEN=1 and review the difference in the commit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "exam/workbook_file.h"
#include "grade_check_run.h"
#include "pages/page_framework.h"
#include "pages/paper_setup_page.h"
#include "pages/workspace.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CliTest;

struct GoldenExam {
  const char* name;  // folder under tests/data/golden
  const char* exam;  // path below tests/data
};

const GoldenExam kExams[] = {
    {"sample", "../../examples/高一数学期中考试.xls"},
    {"small", "fixtures/exam-small.xls"},
    {"generated-1000", "golden/generated-1000.xls"},
};

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

class GoldenOutputs : public CliTest, public ::testing::WithParamInterface<GoldenExam> {
 protected:
  // Compares `actual` with the recorded file, or records it when asked to.
  void Expect(const std::string& file, const std::string& actual) {
    const fs::path golden = fs::path(VORN_TEST_DATA) / "golden" / GetParam().name / file;
    if (std::getenv("VORN_RECORD_GOLDEN")) {
      fs::create_directories(golden.parent_path());
      std::ofstream(golden, std::ios::binary) << actual;
      return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    const std::string expected = testing::ReadFileBytes(golden);
    EXPECT_EQ(actual.size(), expected.size()) << file;
    EXPECT_TRUE(actual == expected) << file << " differs from " << golden;
  }

  std::string Dump(const fs::path& workbook) {
    const CliRun r = Run({"dump", workbook.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_P(GoldenOutputs, GradeWritesWhatWasRecorded) {
  const fs::path exam = dir_ / "exam.xls";
  fs::copy_file(fs::path(VORN_TEST_DATA) / GetParam().exam, exam);
  const CliRun r = Run({"grade", exam.string(), "--report", "none"});
  ASSERT_EQ(r.status, 0) << r.err;
  Expect("stdout", r.out);
  Expect("result.dump", Dump(dir_ / "exam-统计结果.xls"));
  Expect("tmp.dump", Dump(dir_ / "work" / "__Tmp"));
  // The scripts name the run's folders; those are the one thing allowed to differ.
  for (const char* script : {"Columns.js", "Execl.js", "Word.js"})
    Expect(script, Replace(testing::ReadFileBytes(dir_ / "work" / script), dir_.string(), "@DIR@"));
}

// The same exam saved as .xlsx through 保存考试 grades to the same figures and result cells.
TEST_P(GoldenOutputs, TheExamSavedAsXlsxGradesTheSame) {
  if (std::getenv("VORN_RECORD_GOLDEN")) GTEST_SKIP() << "records nothing";
  const fs::path exam = dir_ / "exam.xlsx";
  {
    testing::ScriptedUi ui;
    PageFramework fw(ui);
    CreateAllPages(fw);
    auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
    ASSERT_TRUE(setup->LoadExamWorkbook((fs::path(VORN_TEST_DATA) / GetParam().exam).string()));
    ASSERT_TRUE(setup->SaveExamWorkbookTo(exam.string()));
  }
  ASSERT_EQ(SniffWorkbookFormat(testing::ReadFileBytes(exam).substr(0, 8)), WorkbookFormat::kXlsx);
  // The result as .xls, whose cells the recorded dump holds.
  const fs::path result = dir_ / "exam-统计结果.xls";
  const CliRun r = Run({"grade", exam.string(), "--report", "none", "--out", result.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  Expect("stdout", r.out);
  Expect("result.dump", Dump(result));
  Expect("tmp.dump", Dump(dir_ / "work" / "__Tmp"));
}

INSTANTIATE_TEST_SUITE_P(Exams, GoldenOutputs, ::testing::ValuesIn(kExams),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace vorn
