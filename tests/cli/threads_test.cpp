// vorn-cli grade on several threads: every byte it writes is the same for any thread count.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "exam/exam_workbook.h"
#include "grade_check_run.h"
#include "xls/xls_workbook.h"
#include "xlsx/xlsx_zip.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CliTest;

using ThreadsCli = CliTest;

// Every file under `folder` by its path inside it.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = testing::ReadFileBytes(e.path());
  return files;
}

// The text part of an ODT report: every figure and table of the report, without the parts
// that differ from run to run on one thread too (the zip's times, the pictures' encoding).
std::string OdtContent(const fs::path& odt) {
  WorkbookStatus status;
  const std::unique_ptr<ZipArchive> zip = ZipArchive::OpenFile(odt.string(), XlsxLimits{}, status);
  if (!zip) return "(not a zip)";
  ZipEntryReader entry(*zip, "content.xml");
  std::string text;
  char buffer[65536];
  long n;
  while ((n = entry.Read(buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return n == 0 ? text : "(damaged)";
}

// Gives some students answers that take the marking's rarer paths, in ranges of students far
// apart: a blank, a lower-case letter, an answer longer than the fast comparison holds, a
// score above its item's value and one with three decimals.
void AddOddAnswers(const std::string& exam, int objective, int subjective) {
  XlsWorkbook book;
  ASSERT_TRUE(book.OpenFile(exam));
  XlsWorksheet* answers = nullptr;
  for (unsigned s = 0; s < book.SheetCount(); ++s)
    if (book.SheetNameUtf8(s) == kAnswerSheetName) answers = book.SheetAt(s);
  ASSERT_NE(answers, nullptr);
  const unsigned first_subjective = 1 + static_cast<unsigned>(objective);
  const unsigned last = static_cast<unsigned>(objective + subjective);
  answers->CellAt(5, 1)->Clear();
  answers->CellAt(1500, 2)->SetWideText(u"b");
  answers->CellAt(2500, 3)->SetWideText(u"ABCDEFGHIJ");
  answers->CellAt(2049, last)->SetDouble(999);
  answers->CellAt(3, first_subjective)->SetDouble(7.456);
  answers->CellAt(2999, first_subjective)->SetWideText(u"");
  ASSERT_TRUE(book.SaveToFile(exam));
}

TEST_F(ThreadsCli, GradeWritesTheSameBytesForOneTwoAndEightThreads) {
  // Three ranges of marking and more, with ties across their borders.
  const std::string exam = (dir_ / "wide.xls").string();
  ASSERT_EQ(Run({"make-sample", exam, "--students", "3000", "--objective", "60", "--subjective", "12"}).status, 0);
  AddOddAnswers(exam, 60, 12);

  struct Outputs {
    std::string out;
    std::map<std::string, std::string> files;
  };
  std::map<std::string, Outputs> by_run;
  auto grade = [&](const std::string& name, std::vector<std::string> args, std::vector<std::string> env) {
    // The same paths every run: the scripts and the report name the files they describe.
    const fs::path results = dir_ / "results";
    fs::create_directories(results);
    std::vector<std::string> all = {"grade", exam, "--out", (results / "result.xls").string(), "--report", "both"};
    all.insert(all.end(), args.begin(), args.end());
    const CliRun r = Run(all, env);
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    Outputs o{r.out, FilesUnder(results)};
    o.files["result.odt"] = OdtContent(results / "result.odt");
    // A PDF carries the time it was made; that it was written is all compared here.
    o.files["result.pdf"] = o.files.count("result.pdf") ? "written" : "missing";
    for (auto& [path, bytes] : FilesUnder(dir_ / "work")) o.files["work/" + path] = std::move(bytes);
    fs::remove_all(results);
    fs::remove_all(dir_ / "work");
    fs::create_directories(dir_ / "work");
    by_run[name] = std::move(o);
  };
  // A fixed seed for the hashes of the report's writer, which otherwise orders its styles
  // differently in every process.
  grade("1", {"--threads", "1"}, {"QT_HASH_SEED=0"});
  grade("2", {"--threads", "2"}, {"QT_HASH_SEED=0"});
  grade("8", {"--threads=8"}, {"QT_HASH_SEED=0"});
  grade("env-8", {}, {"QT_HASH_SEED=0", "VORN_THREADS=8"});

  const Outputs& one = by_run["1"];
  ASSERT_NE(one.out.find("统计人数\t3000\n"), std::string::npos) << one.out;
  ASSERT_TRUE(one.files.count("result.xls") && one.files.count("work/__Tmp"));
  ASSERT_EQ(one.files.at("result.pdf"), "written");
  ASSERT_NE(one.files.at("result.odt").find("信度"), std::string::npos);
  for (const auto& [name, o] : by_run) {
    EXPECT_EQ(o.out, one.out) << name << " threads";
    ASSERT_EQ(o.files.size(), one.files.size()) << name << " threads";
    for (const auto& [path, bytes] : one.files) {
      const auto it = o.files.find(path);
      ASSERT_NE(it, o.files.end()) << name << " threads: " << path;
      EXPECT_TRUE(it->second == bytes) << name << " threads: " << path << " differs";
    }
  }
}

TEST_F(ThreadsCli, ABadThreadCountIsBadUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--threads", "0"}, {"--threads", "x"}, {"--threads=-3"}, {"--threads"}}) {
    std::vector<std::string> all = {"grade", SmallExam()};
    all.insert(all.end(), args.begin(), args.end());
    const CliRun r = Run(all);
    EXPECT_EQ(r.status, 2) << args.front();
    EXPECT_NE(r.err.find("--threads"), std::string::npos) << r.err;
  }
}

TEST_F(ThreadsCli, AVornThreadsThatIsNoCountIsSaidAndEveryProcessorUsed) {
  const CliRun r = Run({"grade", SmallExam(), "--out", (dir_ / "r.xls").string(), "--report", "none"},
                       {"VORN_THREADS=many"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("VORN_THREADS='many'"), std::string::npos) << r.err;
  // A valid count, or --threads, says nothing.
  for (const std::vector<std::string>& env : {std::vector<std::string>{"VORN_THREADS=3"},
                                              std::vector<std::string>{}}) {
    const CliRun quiet = Run({"grade", SmallExam(), "--out", (dir_ / "r.xls").string(), "--report", "none"}, env);
    EXPECT_EQ(quiet.err.find("VORN_THREADS"), std::string::npos) << quiet.err;
  }
}

}  // namespace
}  // namespace vorn
