// vorn-cli grade on an exam with a roster: the class sheets of the result workbook (.xls and
// .xlsx), the class table on stdout, --by-class, --cards and the report's section 四; the
// 低分线 kept in 扩展设置 across a save and a load.
//
// The exam is the ten students of the class comparison's own tests with real item keys: three
// classes (高一(2)班 of four with two tied totals, 高一(10)班 of four, 高一(9)班 of one) and a
// student without a class (未分班). Pass line 8.5, excellence line 12. The 低分线 is 7 from
// 扩展设置 (the default, 40% of the total, would be 6.00 and leave 王二's 6.50 above it), so
// 高一(10)班 and 全体 count one low score more than the class comparison's tests with 6.5.
// The other cells were worked out by hand there.

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "grade_check_run.h"
#include "common/text.h"
#include "common/workbook_io.h"
#include "exam/extended_settings.h"
#include "exam/scoring_rules.h"
#include "exam/workbook_file.h"
#include "pages/commands.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "report/class_report.h"
#include "report/result_workbook.h"
#include "pages/paper_setup_page.h"
#include "pages/workspace.h"
#include "support/scripted_ui.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using Rows = std::vector<std::vector<std::string>>;

// Every cell of one sheet: texts as they are, numbers as their value.
struct SheetCells : SheetVisitor {
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> texts;
  std::map<std::pair<std::uint32_t, std::uint32_t>, double> numbers;
  std::uint32_t rows = 0;
  bool OnNumber(std::uint32_t r, std::uint32_t c, double v, CellKind) override {
    numbers[{r, c}] = v;
    rows = std::max(rows, r + 1);
    return true;
  }
  bool OnText(std::uint32_t r, std::uint32_t c, std::string_view t, CellKind) override {
    texts[{r, c}] = std::string(t);
    rows = std::max(rows, r + 1);
    return true;
  }
};

std::vector<std::string> SheetNames(const std::string& path) {
  WorkbookStatus status;
  std::unique_ptr<WorkbookSource> book = OpenWorkbookFile(path, status);
  std::vector<std::string> names;
  if (!book) return names;
  for (std::size_t i = 0; i < book->SheetCount(); ++i) names.push_back(book->SheetName(i));
  return names;
}

SheetCells ReadSheet(const std::string& path, const std::string& name) {
  SheetCells cells;
  WorkbookStatus status;
  std::unique_ptr<WorkbookSource> book = OpenWorkbookFile(path, status);
  if (!book) {
    ADD_FAILURE() << "cannot open " << path;
    return cells;
  }
  for (std::size_t i = 0; i < book->SheetCount(); ++i)
    if (book->SheetName(i) == name) {
      EXPECT_TRUE(book->ReadSheet(i, cells).ok());
    }
  return cells;
}

// A number text is expected as a number cell of its value ("13.50" as 13.5), every other text
// as that text; an empty expected text as no cell. Class names and student names stay texts.
void ExpectSheet(const std::string& path, const std::string& name, const Rows& expected) {
  const SheetCells cells = ReadSheet(path, name);
  EXPECT_EQ(cells.rows, expected.size()) << name;
  for (std::uint32_t r = 0; r < expected.size(); ++r) {
    for (std::uint32_t c = 0; c < expected[r].size(); ++c) {
      const std::string& want = expected[r][c];
      const auto text = cells.texts.find({r, c});
      const auto number = cells.numbers.find({r, c});
      const bool numeric = !want.empty() && want.find_first_not_of("0123456789.") == std::string::npos;
      if (want.empty()) {
        EXPECT_TRUE(text == cells.texts.end() && number == cells.numbers.end()) << name << " " << r << "," << c;
      } else if (numeric) {
        ASSERT_NE(number, cells.numbers.end()) << name << " " << r << "," << c << " want " << want;
        EXPECT_EQ(number->second, RealValue(want)) << name << " " << r << "," << c;
      } else {
        ASSERT_NE(text, cells.texts.end()) << name << " " << r << "," << c << " want " << want;
        EXPECT_EQ(text->second, want) << name << " " << r << "," << c;
      }
    }
  }
}

const Rows kClassTable = {
    {"班级", "人数", "平均分", "最高分", "最低分", "标准差", "及格人数", "及格率", "优秀人数", "优秀率", "低分人数",
     "低分率", "超均率", "名次"},
    {"未分班", "1", "15.00", "15.00", "15.00", "0.00", "1", "100.00%", "1", "100.00%", "0", "0.00%", "53.66%", "1"},
    {"高一(2)班", "4", "9.25", "13.50", "5.50", "2.84", "3", "75.00%", "1", "25.00%", "1", "25.00%", "-5.24%", "2"},
    {"高一(9)班", "1", "9.12", "9.12", "9.12", "0.00", "1", "100.00%", "0", "0.00%", "0", "0.00%", "-6.58%", "3"},
    {"高一(10)班", "4", "9.12", "12.50", "6.50", "2.16", "2", "50.00%", "1", "25.00%", "1", "25.00%", "-6.53%", "3"},
    {"全体", "10", "9.76", "15.00", "5.50", "2.85", "7", "70.00%", "3", "30.00%", "2", "20.00%", "0.00%", ""},
};

const Rows kItemRates = {
    {"班级", "001-001", "001-002", "002-001"},
    {"未分班", "1.00", "1.00", "1.00"},
    {"高一(2)班", "0.75", "0.75", "0.55"},
    {"高一(9)班", "1.00", "0.00", "0.71"},
    {"高一(10)班", "0.50", "0.50", "0.66"},
    {"全体", "0.70", "0.60", "0.66"},
};

const Rows kStudents = {
    {"考号", "姓名", "班级", "客观分", "主观分", "总分", "班级名次", "年级名次", "百分等级", "标准分", "T分", "001-001",
     "001-002", "002-001"},
    {"2024001", "张三", "高一(2)班", "5.00", "8.50", "13.50", "1", "2", "85.0", "1.31", "63.1", "2.00", "3.00", "8.50"},
    {"2024002", "李四", "高一(10)班", "2.00", "7.00", "9.00", "2", "5", "45.0", "-0.27", "47.3", "2.00", "0.00", "7.00"},
    {"2024003", "王五", "高一(2)班", "3.00", "6.00", "9.00", "2", "5", "45.0", "-0.27", "47.3", "0.00", "3.00", "6.00"},
    {"2024004", "赵六", "未分班", "5.00", "10.00", "15.00", "1", "1", "95.0", "1.84", "68.4", "2.00", "3.00", "10.00"},
    {"2024005", "钱七", "高一(9)班", "2.00", "7.12", "9.12", "1", "4", "65.0", "-0.22", "47.8", "2.00", "0.00", "7.12"},
    {"2024006", "孙八", "高一(10)班", "5.00", "3.50", "8.50", "3", "8", "25.0", "-0.44", "45.6", "2.00", "3.00", "3.50"},
    {"2024007", "周九", "高一(2)班", "2.00", "3.50", "5.50", "4", "10", "5.0", "-1.49", "35.1", "2.00", "0.00", "3.50"},
    {"2024008", "吴十", "高一(10)班", "3.00", "9.50", "12.50", "1", "3", "75.0", "0.96", "59.6", "0.00", "3.00", "9.50"},
    {"2024009", "郑一", "高一(2)班", "5.00", "4.00", "9.00", "2", "5", "45.0", "-0.27", "47.3", "2.00", "3.00", "4.00"},
    {"2024010", "王二", "高一(10)班", "0.00", "6.50", "6.50", "4", "9", "15.0", "-1.14", "38.6", "0.00", "0.00", "6.50"},
};

std::string Joined(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (const std::string& c : row) line += (line.empty() ? "" : "\t") + c;
    out += line + "\n";
  }
  return out;
}

std::string Shell(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(p);
  if (ok) *ok = status == 0;
  return out;
}

// pdftotext's output with every space and line break taken out.
std::string PdfText(const fs::path& pdf) {
  bool ok = false;
  const std::string text = Shell("pdftotext -enc UTF-8 " + testing::ShellQuote(pdf.string()) + " - 2>&1", &ok);
  EXPECT_TRUE(ok) << text;
  std::string packed;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r') packed += c;
  return packed;
}

// A code point of the CJK and Kangxi radical blocks (U+2E80..U+2FDF): an ideograph drawn from
// a radical's glyph would read back as one.
bool HasRadical(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
    if (a == 0xE2 && b >= 0xBA && b <= 0xBF) return true;
  }
  return false;
}

// The names of an ODT's members, then its content.xml.
std::string OdtListing(const fs::path& odt) {
  bool ok = false;
  const std::string out = Shell("/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                "print(\"\\n\".join(z.namelist())); print(z.read(\"content.xml\").decode())' " +
                                    testing::ShellQuote(odt.string()) + " 2>&1",
                                &ok);
  EXPECT_TRUE(ok) << out;
  return out;
}

class ClassesCli : public testing::CliTest {
 protected:
  // The exam with its roster and 扩展设置; `low_line` empty leaves the sheet out.
  std::string TenStudentExam(const std::string& name, const std::string& low_line = "7") {
    struct Student {
      const char *name, *cls, *a1, *a2, *s;
    };
    const Student students[] = {
        {"张三", "高一(2)班", "A", "B", "8.5"},  {"李四", "高一(10)班", "A", "C", "7"},
        {"王五", "高一(2)班", "C", "B", "6"},    {"赵六", "", "A", "B", "10"},
        {"钱七", "高一(9)班", "A", "D", "7.12"}, {"孙八", "高一(10)班", "A", "B", "3.5"},
        {"周九", "高一(2)班", "A", "", "3.5"},   {"吴十", "高一(10)班", "D", "B", "9.5"},
        {"郑一", "高一(2)班", "A", "B", "4"},    {"王二", "高一(10)班", "B", "A", "6.5"},
    };
    Rows answers = {{"学号", "001-001", "001-002", "002-001"}};
    Rows roster = {{"考号", "姓名", "班级"}};
    int number = 2024001;
    for (const Student& s : students) {
      answers.push_back({std::to_string(number), s.a1, s.a2, s.s});
      roster.push_back({std::to_string(number), s.name, s.cls});
      ++number;
    }
    std::vector<Rows> sheets = {
        {{"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"}, {"1", "1", "A", "2", "4"}, {"1", "2", "B", "3", "4"}},
        {{"大题序号", "小题序号", "小题分值"}, {"2", "1", "10"}},
        answers,
        {{"客大题数", "1"}, {"客起始题号", "1"}, {"主大题数", "1"}, {"主起始题号", "2"}, {"直方图间隔", "5"},
         {"直方图断数", "2"}, {"及格线", "8.5"}, {"优秀线", "12"}, {"统计分段数量", "5"}},
        roster};
    std::vector<std::string> names = {"客观题标准", "主观题标准", "学生答案", "考试信息", "学生名单"};
    if (!low_line.empty()) {
      sheets.push_back({{"项目", "值"}, {"低分线", low_line}});
      names.push_back("扩展设置");
    }
    return WriteExam(name, sheets, names);
  }

  // Loads `exam` into the pages and saves it as `target` (the format of its extension).
  void Resave(const std::string& exam, const std::string& target, testing::ScriptedUi& ui,
              std::string* low_line = nullptr) {
    PageFramework fw(ui);
    CreateAllPages(fw);
    auto* setup = fw.FindPageAs<PaperSetupPage>(kPageSetup);
    ASSERT_TRUE(setup->LoadExamWorkbook(exam));
    if (low_line) *low_line = fw.Session().Settings().low_score_line;
    ASSERT_TRUE(setup->SaveExamWorkbookTo(target));
  }
};

// The exam loaded and graded in this process, for what vorn-cli cannot set from outside.
class GradedInPages {
 public:
  explicit GradedInPages(const std::string& exam) : fw_(ui_) {
    CreateAllPages(fw_);
    loaded_ = fw_.FindPageAs<PaperSetupPage>(kPageSetup)->LoadExamWorkbook(exam);
  }
  bool Grade() {
    if (!loaded_) return false;
    fw_.ActivatePage(kPageGrading);
    return fw_.ExecuteCommand(Command::Grade);
  }
  ExamSession& Session() { return fw_.Session(); }

 private:
  testing::ScriptedUi ui_;
  PageFramework fw_;
  bool loaded_ = false;
};

TEST_F(ClassesCli, AVoidedItemIsLeftOutOfTheItemColumns) {
  GradedInPages pages(TenStudentExam("exam.xls"));
  RuleRow voided;
  voided.row = 1;
  voided.target = {false, "001-002"};
  voided.rule = ScoringRule::kVoided;
  pages.Session().Rules().rows.push_back(voided);
  ASSERT_TRUE(pages.Grade());
  const std::unique_ptr<ClassData> data = BuildClassData(pages.Session());
  ASSERT_NE(data, nullptr);
  const Rows rates = ClassItemRateRows(*data);
  ASSERT_EQ(rates.size(), kItemRates.size());
  // Column 2 (001-002) goes; the other columns' rates do not depend on it.
  for (std::size_t r = 0; r < rates.size(); ++r)
    EXPECT_EQ(rates[r], (std::vector<std::string>{kItemRates[r][0], kItemRates[r][1], kItemRates[r][3]})) << r;
  const std::string path = (dir_ / "voided.xlsx").string();
  std::string error;
  ASSERT_TRUE(WriteResultWorkbook(path, nullptr, nullptr, nullptr, error, nullptr, data.get())) << error;
  const SheetCells students = ReadSheet(path, "学生成绩");
  EXPECT_EQ(students.texts.at({0, 11}), "001-001");
  EXPECT_EQ(students.texts.at({0, 12}), "002-001");
  EXPECT_EQ(students.texts.count({0, 13}), 0u);
  EXPECT_EQ(students.numbers.at({1, 12}), 8.5);  // 张三's 002-001

  // The same through the exam's own 评分规则 sheet and vorn-cli.
  const std::string with_rules = (dir_ / "rules.xls").string();
  {
    testing::ScriptedUi ui;
    PageFramework fw(ui);
    CreateAllPages(fw);
    ASSERT_TRUE(fw.FindPageAs<PaperSetupPage>(kPageSetup)->LoadExamWorkbook(TenStudentExam("plain.xls")));
    fw.Session().Rules().rows.push_back(voided);
    ASSERT_TRUE(fw.FindPageAs<PaperSetupPage>(kPageSetup)->SaveExamWorkbookTo(with_rules));
  }
  const std::string result = (dir_ / "rules-result.xls").string();
  const CliRun r = Run({"grade", with_rules, "--report", "none", "--out", result});
  ASSERT_EQ(r.status, 0) << r.err;
  const SheetCells sheet = ReadSheet(result, "班级小题得分率");
  EXPECT_EQ(sheet.texts.at({0, 1}), "001-001");
  EXPECT_EQ(sheet.texts.at({0, 2}), "002-001");
  EXPECT_EQ(sheet.texts.count({0, 3}), 0u);
}

// Under partial credit, a voided and a given item the item columns of 学生成绩 add up to the
// subtotals that marking gave, student by student.
TEST_F(ClassesCli, TheItemScoresAddUpToTheMarkedSubtotalsUnderRules) {
  const std::string exam = WriteExam(
      "rules.xls",
      {{{"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"}, {"1", "1", "AC", "4", "4"}, {"1", "2", "B", "3", "4"}},
       {{"大题序号", "小题序号", "小题分值"}, {"2", "1", "10"}, {"2", "2", "5"}},
       {{"学号", "001-001", "001-002", "002-001", "002-002"},
        {"2024001", "AC", "B", "", "5"},
        {"2024002", "c", "B", "3", "2.5"},
        {"2024003", "ABC", "A", "7", "0"},
        {"2024004", "", "", "", "1"}},
       {{"客大题数", "1"}, {"客起始题号", "1"}, {"主大题数", "1"}, {"主起始题号", "2"}, {"直方图间隔", "5"},
        {"直方图断数", "2"}, {"及格线", "6"}, {"优秀线", "12"}, {"统计分段数量", "5"}},
       {{"考号", "姓名", "班级"}, {"2024001", "甲", "1班"}, {"2024002", "乙", "1班"}, {"2024003", "丙", "2班"}},
       {{"题号", "规则", "部分分", "备选答案"}, {"1", "少选", "2"}, {"1-2", "作废"}, {"2-1", "送分"}}},
      {"客观题标准", "主观题标准", "学生答案", "考试信息", "学生名单", "评分规则"});
  const std::string result = (dir_ / "rules-result.xls").string();
  const CliRun r = Run({"grade", exam, "--report", "none", "--out", result});
  ASSERT_EQ(r.status, 0) << r.err;
  // 001-001 (AC, 少选 2): AC 4, c 2, ABC 0, empty 0; 001-002 is voided; 002-001 is given (10).
  // Totals 19, 14.50, 10, 11: mean 13.625, population deviation 3.5245; 2024004 has no roster
  // row and is 未分班.
  ExpectSheet(result, "学生成绩",
              {{"考号", "姓名", "班级", "客观分", "主观分", "总分", "班级名次", "年级名次", "百分等级", "标准分", "T分",
                "001-001", "002-001", "002-002"},
               {"2024001", "甲", "1班", "4.00", "15.00", "19.00", "1", "1", "87.5", "1.53", "65.3", "4.00", "10.00", "5.00"},
               {"2024002", "乙", "1班", "2.00", "12.50", "14.50", "2", "2", "62.5", "0.25", "52.5", "2.00", "10.00", "2.50"},
               {"2024003", "丙", "2班", "0.00", "10.00", "10.00", "1", "4", "12.5", "-1.03", "39.7", "0.00", "10.00", "0.00"},
               {"2024004", "", "未分班", "0.00", "11.00", "11.00", "1", "3", "37.5", "-0.74", "42.6", "0.00", "10.00", "1.00"}});
}

// A roster is there when some student has a 姓名 or a 班级; a 学生名单 of numbers only is none.
TEST_F(ClassesCli, ARosterIsANameOrAClassOfSomeStudent) {
  struct Case {
    const char* name;
    const char* cls;
    bool roster;
    const char* first_class;  // the first class row of 班级对比
  };
  const Case cases[] = {{"", "", false, ""}, {"张三", "", true, "未分班"}, {"", "高一(2)班", true, "未分班"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.cls);
    const std::string exam = WriteExam(
        "one.xls",
        {{{"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"}, {"1", "1", "A", "2", "4"}},
         {{"大题序号", "小题序号", "小题分值"}, {"2", "1", "10"}},
         {{"学号", "001-001", "002-001"}, {"2024001", "A", "5"}, {"2024002", "B", "6"}},
         {{"客大题数", "1"}, {"客起始题号", "1"}, {"主大题数", "1"}, {"主起始题号", "2"}, {"直方图间隔", "5"},
          {"直方图断数", "2"}, {"及格线", "6"}, {"优秀线", "10"}, {"统计分段数量", "5"}},
         {{"考号", "姓名", "班级"}, {"2024001", c.name, c.cls}, {"2024002"}}},
        {"客观题标准", "主观题标准", "学生答案", "考试信息", "学生名单"});
    GradedInPages pages(exam);
    ASSERT_TRUE(pages.Grade());
    const std::unique_ptr<ClassData> data = BuildClassData(pages.Session());
    EXPECT_EQ(data != nullptr, c.roster);
    const std::string result = (dir_ / "one-result.xls").string();
    const CliRun r = Run({"grade", exam, "--report", "none", "--out", result});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SheetNames(result).size(), c.roster ? 6u : 3u);
    EXPECT_EQ(r.out.find("班级对比") != std::string::npos, c.roster);
    if (c.roster) {
      const SheetCells table = ReadSheet(result, "班级对比");
      EXPECT_EQ(table.texts.at({1, 0}), c.first_class);
    }
  }
}

// 250 items and the eleven columns before them do not fit in an .xls sheet's 256: the last five
// items' scores are left out of 学生成绩 with a warning that says so; .xlsx holds them all.
TEST_F(ClassesCli, AnXlsResultSaysWhichItemColumnsDidNotFit) {
  Rows objective = {{"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"}};
  Rows answers = {{"学号"}, {"2024001"}, {"2024002"}};
  for (int i = 1; i <= 250; ++i) {
    objective.push_back({"1", std::to_string(i), "A", "1", "4"});
    char key[16];
    std::snprintf(key, sizeof key, "001-%03d", i);
    answers[0].push_back(key);
    answers[1].push_back("A");
    answers[2].push_back(i % 2 ? "A" : "B");
  }
  const std::string exam = WriteExam(
      "wide.xls",
      {objective, {{"大题序号", "小题序号", "小题分值"}}, answers,
       {{"客大题数", "1"}, {"客起始题号", "1"}, {"主大题数", "0"}, {"主起始题号", "2"}, {"直方图间隔", "5"},
        {"直方图断数", "38"}, {"及格线", "150"}, {"优秀线", "213"}, {"统计分段数量", "5"}},
       {{"考号", "姓名", "班级"}, {"2024001", "张三", "1班"}, {"2024002", "李四", "2班"}}},
      {"客观题标准", "主观题标准", "学生答案", "考试信息", "学生名单"});
  struct Case {
    const char* out;
    bool warned;
    std::size_t last_column;  // of 学生成绩's header
  };
  for (const Case& c : {Case{"wide-result.xls", true, 255}, Case{"wide-result.xlsx", false, 260}}) {
    SCOPED_TRACE(c.out);
    const std::string result = (dir_ / c.out).string();
    const CliRun r = Run({"grade", exam, "--report", "none", "--out", result});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("后 5 道小题的得分未写入") != std::string::npos, c.warned) << r.err;
    const SheetCells students = ReadSheet(result, "学生成绩");
    std::size_t last = 0;
    for (const auto& [at, text] : students.texts)
      if (at.first == 0) last = std::max<std::size_t>(last, at.second);
    EXPECT_EQ(last, c.last_column);
    EXPECT_EQ(students.texts.at({0, last}), c.warned ? "001-245" : "001-250");
  }
}

TEST_F(ClassesCli, TheClassSheetsFollowTheResultSheetsInBothFormats) {
  const std::string xls = TenStudentExam("exam.xls");
  testing::ScriptedUi ui;
  Resave(xls, (dir_ / "exam.xlsx").string(), ui);
  for (const std::string& exam : {xls, (dir_ / "exam.xlsx").string()}) {
    SCOPED_TRACE(exam);
    const std::string result = exam.substr(0, exam.rfind('.')) + "-result" + exam.substr(exam.rfind('.'));
    const CliRun r = Run({"grade", exam, "--report", "none", "--out", result});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SheetNames(result), (std::vector<std::string>{"主观性试题和客观性试题得分情况", "客观题分析",
                                                            "主观题分析", "班级对比", "班级小题得分率", "学生成绩"}));
    ExpectSheet(result, "班级对比", kClassTable);
    ExpectSheet(result, "班级小题得分率", kItemRates);
    ExpectSheet(result, "学生成绩", kStudents);
    // The table follows the statistics; its 全体 row counts as the statistics do.
    const std::size_t at = r.out.find("\n班级对比\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at + std::string("\n班级对比\n").size()), Joined(kClassTable));
    EXPECT_NE(r.out.find("及格人数\t7\n"), std::string::npos) << r.out;
  }
}

TEST_F(ClassesCli, ByClassPrintsOnlyTheClassTable) {
  const std::string exam = TenStudentExam("exam.xls");
  const CliRun r = Run({"grade", exam, "--report", "none", "--by-class"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Joined(kClassTable));
  // Not even a comparison with an earlier result comes with it.
  const std::string old = (dir_ / "old.xls").string();
  ASSERT_EQ(Run({"grade", exam, "--report", "none", "--out", old}).status, 0);
  const CliRun compared = Run({"grade", exam, "--report", "none", "--by-class", "--compare", old});
  ASSERT_EQ(compared.status, 0) << compared.err;
  EXPECT_EQ(compared.out, Joined(kClassTable));
}

TEST_F(ClassesCli, BothHelpTextsListTheClassOptions) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"grade", "--help"}}) {
    const CliRun r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--by-class"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--cards"), std::string::npos) << r.out;
  }
}

TEST_F(ClassesCli, WithoutRosterByClassAndCardsFailAndSayWhy) {
  for (const char* option : {"--by-class", "--cards"}) {
    const CliRun r = Run({"grade", SmallExam(), "--report", "none", "--out", (dir_ / "r.xls").string(), option});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_NE(r.err.find("学生名单"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << option;
  }
}

TEST_F(ClassesCli, AnExamWithoutRosterKeepsItsThreeSheetsAndPrintsNoClassTable) {
  const CliRun r = Run({"grade", SmallExam(), "--report", "none", "--out", (dir_ / "r.xls").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SheetNames((dir_ / "r.xls").string()).size(), 3u);
  EXPECT_EQ(r.out.find("班级对比"), std::string::npos) << r.out;
}

TEST_F(ClassesCli, CardsAreOnePdfPerClassBesideTheResult) {
  const std::string exam = TenStudentExam("期中.xls");
  const CliRun r = Run({"grade", exam, "--report", "none", "--cards"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path folder = dir_ / "期中-成绩单";
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"未分班.pdf", "高一(10)班.pdf", "高一(2)班.pdf", "高一(9)班.pdf"}));
  EXPECT_NE(r.err.find("成绩单 report cards: 10/10"), std::string::npos) << r.err;

  const std::string two = PdfText(folder / "高一(2)班.pdf");
  for (const char* name : {"期中学生成绩单", "张三", "王五", "周九", "郑一", "2024001", "高一(2)班"})
    EXPECT_NE(two.find(name), std::string::npos) << name << "\n" << two;
  EXPECT_EQ(two.find("李四"), std::string::npos);
  EXPECT_EQ(two.find("学生成绩单学生成绩单"), std::string::npos) << two;
  // 张三: total 13.50 of 15, first in his class of four, second of ten in the grade.
  EXPECT_NE(two.find("13.50/15"), std::string::npos) << two;
  EXPECT_NE(two.find("班级名次：1/4"), std::string::npos) << two;
  EXPECT_NE(two.find("年级名次：2/10"), std::string::npos) << two;
  EXPECT_FALSE(HasRadical(two)) << two;
  const std::string nine = PdfText(folder / "高一(9)班.pdf");
  EXPECT_NE(nine.find("钱七"), std::string::npos) << nine;
  // 钱七 is first of one in his class and fourth of ten in the grade.
  EXPECT_NE(nine.find("9.12"), std::string::npos) << nine;
  EXPECT_FALSE(HasRadical(nine)) << nine;
}

TEST_F(ClassesCli, TheReportHasTheClassSectionOnlyWithARoster) {
  const std::string exam = TenStudentExam("exam.xls");
  const CliRun r = Run({"grade", exam, "--report", "both", "--out", (dir_ / "r.xls").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = PdfText(dir_ / "r.pdf");
  const std::size_t at = text.find("四、班级对比");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string section = text.substr(at);
  for (const char* cell : {"高一(2)班", "高一(9)班", "高一(10)班", "未分班", "全体", "53.66%", "-6.53%", "9.76"})
    EXPECT_NE(section.find(cell), std::string::npos) << cell << "\n" << section;
  // 高一(9)班 lost most on 001-002 (0.00 against the grade's 0.60).
  EXPECT_NE(section.find("001-002"), std::string::npos) << section;
  EXPECT_FALSE(HasRadical(section)) << section;

  // The ODT from the same parts: the section and the chart's picture.
  const std::string odt = OdtListing(dir_ / "r.odt");
  EXPECT_NE(odt.find("Pictures/vorn-class-means.png"), std::string::npos) << odt;
  EXPECT_NE(odt.find("四、班级对比"), std::string::npos) << odt;

  const CliRun plain = Run({"grade", SmallExam(), "--report", "both", "--out", (dir_ / "plain.xls").string()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(PdfText(dir_ / "plain.pdf").find("班级对比"), std::string::npos);
  const std::string plain_odt = OdtListing(dir_ / "plain.odt");
  EXPECT_EQ(plain_odt.find("vorn-class-means"), std::string::npos) << plain_odt;
  EXPECT_EQ(plain_odt.find("班级对比"), std::string::npos);
}

TEST_F(ClassesCli, TheLowScoreLineIsKeptInItsSheetOnlyWhenItIsNotTheDefault) {
  struct Case {
    const char* stored;    // the 低分线 cell of the exam; "" for no sheet
    const char* loaded;    // the setting after the load
    bool warned;           // a warning names the bad cell
    bool sheet_after_save;  // the resaved exam has 扩展设置
  };
  // 40% of the total 15 is 6.00, the default.
  const Case cases[] = {
      {"6.5", "6.50", false, true},    {"", "6.00", false, false},   {"6", "6.00", false, false},
      {"abc", "6.00", true, false},    {"-1", "6.00", true, false},  {"16", "6.00", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string exam = TenStudentExam("low.xls", c.stored);
    for (const char* extension : {".xls", ".xlsx"}) {
      testing::ScriptedUi ui;
      std::string low;
      const std::string target = (dir_ / (std::string("resaved") + extension)).string();
      Resave(exam, target, ui, &low);
      EXPECT_EQ(low, c.loaded);
      bool warned = false;
      for (const auto& m : ui.messages)
        if (m.text.find("低分线") != std::string::npos) warned = true;
      EXPECT_EQ(warned, c.warned);
      const std::vector<std::string> sheets = SheetNames(target);
      EXPECT_EQ(std::find(sheets.begin(), sheets.end(), "扩展设置") != sheets.end(), c.sheet_after_save)
          << extension;
      // And back: the saved exam loads to the same line without a word.
      testing::ScriptedUi again;
      std::string reloaded;
      Resave(target, (dir_ / (std::string("again") + extension)).string(), again, &reloaded);
      EXPECT_EQ(reloaded, c.loaded) << extension;
    }
  }
}

}  // namespace
}  // namespace vorn
