// The floors of src/: a folder includes its own headers and those of lower floors, nothing on
// its own floor in another folder and nothing above. The pages are used only by the pages and
// the two front ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Only the order of the numbers matters, and equal numbers bar two folders from each other, as
// with xls and xlsx. A new folder under src/ needs an entry here, or an include that crosses its
// border is reported as having no floor.
const std::map<std::string, int>& Floors() {
  static const std::map<std::string, int> floors = {
      {"common", 1}, {"xls", 2},   {"xlsx", 2},   {"csv", 2}, {"chart", 2}, {"exam", 3},
      {"grading", 4}, {"stats", 5}, {"report", 6}, {"pages", 7}, {"render", 8}, {"ui", 9},
      {"cli", 9}};
  return floors;
}

// An unlisted folder gives no value instead of a low number, so it is reported by name and cannot
// pass as the bottom floor.
std::optional<int> FloorOf(const std::string& folder) {
  const auto it = Floors().find(folder);
  if (it == Floors().end()) return std::nullopt;
  return it->second;
}

// Why `folder` may not include `target` ("" when it may). A target without a folder part is a
// file beside the including one (a generated .moc, for instance).
std::string IncludeFault(const std::string& folder, const std::string& target) {
  // Only the part before the first slash decides, taken as spelled in the include; the path is not
  // resolved on disk.
  const auto slash = target.find('/');
  if (slash == std::string::npos) return "";
  const std::string to = target.substr(0, slash);
  // Comes before the floors are looked up, so a folder may include its own headers even when it
  // has no entry in the table.
  if (to == folder) return "";
  const std::optional<int> from_floor = FloorOf(folder), to_floor = FloorOf(to);
  if (!from_floor) return "folder " + folder + " has no floor";
  if (!to_floor) return "folder " + to + " has no floor";
  if (*to_floor == *from_floor) return "same floor, other folder";
  if (*to_floor > *from_floor) return "higher floor";
  return "";
}

// Tests the rule apart from the source tree, so a failure of the tree test points at an include
// and not at IncludeFault. Only allowed or refused is checked, not the wording.
TEST(IncludeFloors, RuleOnSmallCases) {
  struct Case {
    const char* folder;
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"exam", "exam/paper_definition.h", true},   {"exam", "common/text.h", true},
      {"exam", "xls/xls_workbook.h", true},        {"exam", "grading/grading.h", false},
      {"grading", "exam/exam_workbook.h", true},   {"stats", "grading/grading.h", true},
      {"grading", "stats/histogram.h", false},     {"report", "stats/histogram.h", true},
      {"stats", "report/result_workbook.h", false}, {"chart", "pages/ui_services.h", false},
      {"xls", "chart/bar_chart.h", false},         {"xls", "xlsx/xlsx_reader.h", false},
      {"pages", "report/export.h", true},          {"render", "pages/page.h", true},
      {"ui", "cli/cli_ui.h", false},               {"cli", "render/chart_painter.h", true},
      {"common", "common/text.h", true},           {"common", "exam/x.h", false},
      {"render", "report_document.moc", true},     {"exam", "nowhere/x.h", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IncludeFault(c.folder, c.target).empty(), c.allowed) << c.folder << " -> " << c.target;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct SourceFile {
  std::string folder;  // first folder under src/
  std::string name;    // path under src/
  std::string text;
};

// Collects the .h and .cpp files below src/ with their texts. Directory iteration has no fixed
// order, so the tests must not depend on the order of the result.
std::vector<SourceFile> Sources() {
  const fs::path src = fs::path(VORN_SOURCE_DIR) / "src";
  std::vector<SourceFile> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const fs::path rel = fs::relative(entry.path(), src);
    // The first component of the relative path is the folder whose floor applies:
    // "exam/answer_table.h" gives "exam". generic_string keeps forward slashes in messages on each
    // platform.
    out.push_back({rel.begin()->string(), rel.generic_string(), ReadAll(entry.path())});
  }
  return out;
}

TEST(IncludeFloors, EveryIncludeOfSrcKeepsToTheFloors) {
  const std::vector<SourceFile> files = Sources();
  // Without this guard a wrong source path would give an empty list, and the loop would pass
  // having checked nothing.
  ASSERT_GT(files.size(), 50u);  // the tree was found
  // Matches quoted includes only, so system and library headers in angle brackets are left out.
  // The delimiter re is needed because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain raw string.
  const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int includes = 0;
  for (const SourceFile& f : files) {
    std::istringstream lines(f.text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      ++includes;
      const std::string fault = IncludeFault(f.folder, m[1]);
      EXPECT_EQ(fault, "") << f.name << ":" << n << " includes \"" << m[1] << "\"";
    }
  }
  // Guards the pattern as the file count guards the tree: were it to stop matching, no include
  // would be checked and the loop would still pass.
  EXPECT_GT(includes, 200);
}

TEST(IncludeFloors, PagesAreUsedOnlyByThePagesAndTheFrontEnds) {
  // The word boundaries keep longer names that merely contain one of these from matching. The
  // search runs over the raw text, so a name in a comment or a string counts as a use too.
  const std::regex page_use(
      R"(\b(FindPageAs|PageFramework|PaperSetupPage|AnswerEntryPage|GradingPage|ScoreTablePage|HistogramPage|ObjectiveItemsPage|SubjectiveItemsPage|ItemStatsPage)\b)");
  for (const SourceFile& f : Sources()) {
    if (f.folder == "pages" || f.folder == "ui" || f.folder == "cli") continue;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(f.text, m, page_use)) << f.name << " uses " << m[1];
  }
}

TEST(IncludeFloors, NoClassNameStartsWithCAndACapital) {
  // Needs C, a capital and then a small letter. "CPage" is caught, while "CellId" (no second
  // capital) and "CSVFile" (no small letter third) pass.
  const std::regex prefixed(R"(\b(class|struct)\s+(C[A-Z][a-z]\w*))");
  for (const SourceFile& f : Sources()) {
    std::smatch m;
    EXPECT_FALSE(std::regex_search(f.text, m, prefixed)) << f.name << " declares " << m[2];
  }
}

}  // namespace
}  // namespace vorn
