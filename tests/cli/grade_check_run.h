#pragma once
// Runs the real vorn-cli for the grade and check tests and collects its exit status and
// output, with a temporary folder per test and a few exam workbooks made on the spot.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/test_files.h"
#include "xls/xls_workbook.h"

namespace vorn::testing {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("vorn-cli");
    std::filesystem::create_directories(dir_ / "work");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // vorn-cli with `args`; VORN_WORK_DIR is the test's work folder and no script host is set
  // unless `env` says otherwise ("NAME=value" words).
  CliRun Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::string cmd = "env -u VORN_SCRIPT_HOST VORN_WORK_DIR=" + ShellQuote((dir_ / "work").string());
    for (const auto& e : env) cmd += " " + ShellQuote(e);
    cmd += " " + ShellQuote(VORN_CLI);
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    cmd += " >" + ShellQuote((dir_ / "stdout").string()) + " 2>" + ShellQuote((dir_ / "stderr").string());
    CliRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFileBytes(dir_ / "stdout");
    r.err = ReadFileBytes(dir_ / "stderr");
    return r;
  }

  static std::string SmallExam() { return std::string(VORN_TEST_DATA) + "/fixtures/exam-small.xls"; }

  // A four-sheet exam workbook from rows of texts (numbers written as numbers).
  std::string WriteExam(const std::string& name, const std::vector<std::vector<std::vector<std::string>>>& sheets,
                        const std::vector<std::string>& names) {
    XlsWorkbook book;
    book.CreateBlank(static_cast<unsigned>(sheets.size()));
    for (std::size_t s = 0; s < sheets.size(); ++s) {
      book.RenameSheet(static_cast<unsigned>(s), Utf8ToUtf16(names[s]));
      for (std::size_t r = 0; r < sheets[s].size(); ++r)
        for (std::size_t c = 0; c < sheets[s][r].size(); ++c) {
          const std::string& t = sheets[s][r][c];
          if (t.empty()) continue;
          XlsCell* cell = book.SheetAt(static_cast<unsigned>(s))->CellAt(static_cast<unsigned>(r), static_cast<unsigned>(c));
          if (t.find_first_not_of("0123456789.") == std::string::npos) cell->SetDouble(RealValue(t));
          else cell->SetWideText(Utf8ToUtf16(t));
        }
    }
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(book.SaveToFile(path));
    return path;
  }

  // An exam whose group 1 is both objective and subjective: it loads, but fails validation.
  std::string ConflictingExam() {
    return WriteExam("conflict.xls",
                     {{{"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"}, {"1", "1", "A", "60", "4"}},
                      {{"大题序号", "小题序号", "小题分值"}, {"1", "1", "40"}},
                      {{"学号", "001-001"}, {"2024001", "A"}},
                      {{"客大题数", "1"}, {"客起始题号", "1"}, {"主大题数", "1"}, {"主起始题号", "1"},
                       {"直方图间隔", "5"}, {"直方图断数", "8"}, {"及格线", "60"}, {"优秀线", "85"},
                       {"统计分段数量", "5"}}},
                     {"客观题标准", "主观题标准", "学生答案", "考试信息"});
  }

  std::filesystem::path dir_;
};

}  // namespace vorn::testing
