#pragma once
// The pages of one document working in a folder of the test's own, and the small exam written by
// another program with the results computed for it independently of Vorn.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "pages/page_framework.h"
#include "pages/workspace.h"
#include "support/json_reader.h"
#include "support/scripted_ui.h"
#include "support/test_files.h"

namespace vorn::testing {

inline const std::string kSmallExam = std::string(VORN_TEST_DATA) + "/fixtures/exam-small.xls";

// tests/data/fixtures/exam-small.expected.json, read once.
inline const Json& SmallExamExpected() {
  static const Json json =
      JsonReader(ReadFileBytes(std::string(VORN_TEST_DATA) + "/fixtures/exam-small.expected.json")).Read();
  return json;
}

// Every page created, answered by a scripted person; the program's folder is dir_/work and no
// script host is set, so the scripts an export writes stay there for the test to read.
class ExamPagesTest : public ::testing::Test {
 protected:
  // `prefix` names the test's folder (see FreshTestFolder).
  explicit ExamPagesTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    dir_ = FreshTestFolder(prefix_);
    std::filesystem::create_directories(dir_ / "work");
    work_.emplace("VORN_WORK_DIR", (dir_ / "work").string());
    host_.emplace("VORN_SCRIPT_HOST", nullptr);
    CreateAllPages(fw_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string prefix_;
  std::filesystem::path dir_;
  std::optional<EnvGuard> work_, host_;
  ScriptedUi ui_;
  PageFramework fw_{ui_};
};

}  // namespace vorn::testing
