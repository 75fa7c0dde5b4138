// Report cards: the class files' names, the PDFs of a small set of classes read back with
// pdftotext and pdfinfo (and looked at with pdftoppm for the highlighted items), a card too long
// for its half page, many classes on many threads, and what a failed or cancelled run leaves.

#include "render/report_cards.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "support/gui_application.h"
#include "support/test_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::EnsureGuiApplication;
using testing::ReadFileBytes;
using testing::ScratchFolder;
using testing::ShellQuote;

// Runs a command through popen and returns what it wrote to standard output; standard error is
// included only when the command itself redirects it with 2>&1. `ok` is written after pclose and
// is true only for a zero exit status. When popen itself fails, `ok` is left untouched, so callers
// must start it at false.
std::string Shell(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(p);
  if (ok) *ok = status == 0;
  return out;
}

// The PDF's text with every space and line break taken out, so a phrase is found however the
// extraction spaced it.
std::string PdfText(const fs::path& pdf) {
  // Starts as false because Shell does not write it when the pipe cannot be opened. With 2>&1 in
  // the command, the tool's own error message lands in `text` and is shown by the failed
  // expectation.
  bool ok = false;
  std::string text = Shell("pdftotext -enc UTF-8 " + ShellQuote(pdf.string()) + " - 2>&1", &ok);
  EXPECT_TRUE(ok) << text;
  std::string packed;
  // Dropping single bytes cannot split a character, since every byte of a multi-byte UTF-8
  // character is 0x80 or above. Phrases searched for in the result must themselves be written
  // without spaces.
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r') packed += c;
  return packed;
}

// Reads the number after "Pages:" in pdfinfo's output, or gives -1 when that label is absent. The
// offset 6 is the label's length; stoi skips the padding after it and stops at the line's end.
int PdfPages(const fs::path& pdf) {
  bool ok = false;
  const std::string info = Shell("pdfinfo " + ShellQuote(pdf.string()) + " 2>&1", &ok);
  EXPECT_TRUE(ok) << info;
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// Directory iteration has no defined order, so the names are sorted to be compared with fixed
// lists. The order is by UTF-8 bytes: 未 (E6...) comes before 说 (E8...) and 高 (E9...), and '('
// before '_'. Subfolders are listed by name but not entered.
std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Three objective items in one group, two subjective in another.
CardPaper SmallPaper() {
  // The sums must agree by hand: 2+2+4 = 8 objective, 10+8 = 18 subjective, 26 together. The grade
  // size 7 is the number of students in SmallClasses, which is why ranks there read as "3/7". An
  // empty standard answer is what makes an item subjective for Student.
  CardPaper p;
  p.title = "高一数学期中考试";
  p.subtitle = "2026年11月";
  p.total_max = 26;
  p.objective_max = 8;
  p.subjective_max = 18;
  p.grade_size = 7;
  p.groups = {{"一、单项选择题", 8, true}, {"二、解答题", 18, false}};
  p.items = {{"001-001", "A", 2}, {"001-002", "B", 2}, {"001-003", "CD", 4}, {"002-001", "", 10}, {"002-002", "", 8}};
  return p;
}

// Holds a bare pointer, so the text must outlive the Answer: a literal, or a string in a paper
// whose items are no longer being added to.
struct Answer {
  const char* answer;
  float score;
};

// Builds a card from the answers in the paper's item order and derives the scores and marks from
// them; the ranks are stored as given, not computed. For 王一人, 2+2+4 gives objective 8, 9+8 gives
// subjective 17, and the total is 25. There may be fewer answers than items, but not more, because
// each answer indexes `paper.items`.
StudentCard Student(const CardPaper& paper, const std::string& name, const std::string& number, int class_rank,
                    int grade_rank, const std::vector<Answer>& answers) {
  StudentCard s;
  s.name = name;
  s.number = number;
  s.class_rank = class_rank;
  s.grade_rank = grade_rank;
  s.group_scores.assign(paper.groups.size(), 0);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const CardItem& item = paper.items[i];
    const bool objective = !item.standard_answer.empty();
    s.AddAnswer(answers[i].answer, answers[i].score,
                MarkFor(answers[i].answer, answers[i].score, item.max_score, objective));
    (objective ? s.objective : s.subjective) += answers[i].score;
    // Group 0 takes the objective items and group 1 the subjective ones, so a paper with
    // subjective answers needs at least two groups, in that order.
    s.group_scores[objective ? 0 : 1] += answers[i].score;
  }
  s.total = s.objective + s.subjective;
  return s;
}

// Gathers students into a class and computes each item's average as a running sum of score / class
// size. In 高一(1)班 the second item scored 2, 2 and 0, so its average is 4/3, the "1.33" looked for
// in the PDF.
ClassCards Class(const std::string& name, std::vector<StudentCard> students) {
  ClassCards c;
  c.class_name = name;
  c.students = std::move(students);
  // The first student sets the item count, so the others need at least as many scores. An empty
  // class gets no averages and never reaches the division.
  const std::size_t items = c.students.empty() ? 0 : c.students[0].scores.size();
  c.item_averages.assign(items, 0);
  for (const StudentCard& s : c.students)
    for (std::size_t i = 0; i < items; ++i) c.item_averages[i] += s.scores[i] / c.students.size();
  return c;
}

// Three classes (one of a single student, one whose name holds '/') and a student without one.
std::vector<ClassCards> SmallClasses(const CardPaper& p) {
  return {
      Class("高一(1)班", {Student(p, "王一人", "2026001", 1, 1, {{"A", 2}, {"B", 2}, {"CD", 4}, {"", 9}, {"", 8}}),
                          Student(p, "李民", "2026002", 2, 3, {{"C", 0}, {"B", 2}, {"C", 2}, {"", 5}, {"", 8}}),
                          Student(p, "赵见", "2026003", 3, 6, {{"", 0}, {"A", 0}, {"D", 2}, {"", 0}, {"", 3}})}),
      Class("高一/2班", {Student(p, "孙大", "2026004", 1, 2, {{"A", 2}, {"B", 2}, {"CD", 4}, {"", 10}, {"", 4}})}),
      Class("高一(3)班", {Student(p, "周小", "2026005", 1, 4, {{"A", 2}, {"C", 0}, {"CD", 4}, {"", 6}, {"", 6}}),
                          Student(p, "吴中", "2026006", 2, 7, {{"B", 0}, {"B", 2}, {"", 0}, {"", 2}, {"", 1}})}),
      Class("", {Student(p, "郑山", "2026007", 1, 5, {{"A", 2}, {"B", 2}, {"C", 2}, {"", 7}, {"", 5}})}),
  };
}

class ReportCardsTest : public ::testing::Test {
 protected:
  // Drawing text with Qt needs a running GUI application, so tests that render PDFs use this
  // fixture. The tests of names, folders and marks below are plain TESTs because they draw
  // nothing.
  void SetUp() override { EnsureGuiApplication(); }
};

TEST(ClassCardFileNamesTest, SafeAndDistinct) {
  // The two long names probe the length limit from both sides. The 100-byte one must come through
  // whole, while the 240-byte one is cut to 198 bytes, which is exactly 66 characters of three
  // bytes, with or without a number after it.
  const std::string long_name(100, 'x');
  std::string cjk;
  for (int i = 0; i < 80; ++i) cjk += "班";  // 240 bytes
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> files;
  };
  // `files[i]` is the expected name for `names[i]`, so results keep the input order even when a
  // later name has the stronger claim. For {"x", "x", "x(2)"}, the second "x" would become "x(2)",
  // but that belongs to the third name unchanged, so it moves on to "x(3)". The name with a NUL is
  // built with an explicit length, as a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"plain names stay", {"高一(1)班", "高一(2)班"}, {"高一(1)班.pdf", "高一(2)班.pdf"}},
      {"slash replaced", {"高一/2班"}, {"高一_2班.pdf"}},
      {"NUL and control characters replaced", {std::string("a\0b", 3), "c\nd\te"}, {"a_b.pdf", "c_d_e.pdf"}},
      {"no class", {""}, {"未分班.pdf"}},
      {"a class really named 未分班 keeps its name", {"", "未分班"}, {"未分班(2).pdf", "未分班.pdf"}},
      {"a changed name gives way to one that needed no change", {"a/b", "a_b"}, {"a_b(2).pdf", "a_b.pdf"}},
      {"the same name twice", {"x", "x", "x"}, {"x.pdf", "x(2).pdf", "x(3).pdf"}},
      {"a numbered name taken already", {"x", "x", "x(2)"}, {"x.pdf", "x(3).pdf", "x(2).pdf"}},
      {"hidden names shown", {".", "..", ".a"}, {"_.pdf", "_..pdf", "_a.pdf"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassCardFileNames(c.names), c.files) << c.what;

  // Cut between two characters, with room left for a number.
  EXPECT_EQ(ClassCardFileNames({cjk, cjk}),
            (std::vector<std::string>{cjk.substr(0, 198) + ".pdf", cjk.substr(0, 198) + "(2).pdf"}));
  EXPECT_EQ(ClassCardFileNames({long_name})[0], long_name + ".pdf");
}

TEST(CardsFolderTest, BesideTheResultWithoutItsSuffix) {
  // The extension goes first, then a trailing "-统计结果", then "-成绩单" is added: "期中-统计结果.xls" becomes
  // "期中-成绩单". If removing the suffix would leave an empty stem, the suffix stays.
  const std::pair<const char*, const char*> cases[] = {
      {"/exams/期中-统计结果.xls", "/exams/期中-成绩单"},
      {"/exams/期中-统计结果.xlsx", "/exams/期中-成绩单"},
      {"/exams/mine.xls", "/exams/mine-成绩单"},      // a chosen name keeps its whole stem
      {"-统计结果.xls", "-统计结果-成绩单"},          // nothing left before the suffix
      {"r.v2/result", "r.v2/result-成绩单"},          // a point in the folder is no extension
  };
  for (const auto& [result, folder] : cases) EXPECT_EQ(CardsFolderFor(result), folder) << result;
}

TEST(CardMarkTest, FromScoreAndAnswer) {
  struct Case {
    const char* answer;
    float score, max;
    bool objective;
    CardMark mark;
  };
  // An empty answer counts as unanswered only for objective items. Subjective items carry no
  // answer text, so their mark rests on the score alone: 10/10 is right, 0/10 wrong and 5.5/10
  // partial.
  const std::vector<Case> cases = {
      {"A", 2, 2, true, CardMark::kRight},     {"B", 0, 2, true, CardMark::kWrong},
      {"C", 2, 4, true, CardMark::kPartial},   {"", 0, 2, true, CardMark::kEmpty},
      {"", 10, 10, false, CardMark::kRight},   {"", 0, 10, false, CardMark::kWrong},
      {"", 5.5f, 10, false, CardMark::kPartial},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MarkFor(c.answer, c.score, c.max, c.objective), c.mark) << c.answer << " " << c.score << "/" << c.max;
}

TEST_F(ReportCardsTest, OneFilePerClassTwoStudentsToAPage) {
  ScratchFolder scratch("vorn-cards");
  const CardPaper paper = SmallPaper();
  const std::vector<ClassCards> classes = SmallClasses(paper);
  const fs::path folder = fs::path(scratch.Path()) / "期中-成绩单";
  std::string error;
  // Filled by the progress callback without a lock and later compared with 1 to 7 in order, so the
  // calls must come one at a time. Progress counts students, 3+1+2+1 = 7, not the four files.
  std::vector<std::size_t> seen;
  ASSERT_TRUE(WriteClassCards(folder.string(), paper, classes, &error, nullptr,
                              [&](std::size_t done, std::size_t total) {
                                EXPECT_EQ(total, 7u);
                                seen.push_back(done);
                              }))
      << error;
  EXPECT_EQ(FolderEntries(scratch.Path()), std::vector<std::string>{"期中-成绩单"}) << "a working folder was left";
  EXPECT_EQ(FolderEntries(folder),
            (std::vector<std::string>{"未分班.pdf", "高一(1)班.pdf", "高一(3)班.pdf", "高一_2班.pdf"}));
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7}));

  // Two cards share a page, so three students need two pages, while one or two students need one.
  EXPECT_EQ(PdfPages(folder / "高一(1)班.pdf"), 2);
  EXPECT_EQ(PdfPages(folder / "高一_2班.pdf"), 1);
  EXPECT_EQ(PdfPages(folder / "高一(3)班.pdf"), 1);
  EXPECT_EQ(PdfPages(folder / "未分班.pdf"), 1);

  // The phrases cover the heading, each student's identity, totals, ranks, group scores and the
  // item table. They match the packed text, so label and value stand together even where the page
  // sets them apart.
  const std::string first = PdfText(folder / "高一(1)班.pdf");
  for (const char* phrase :
       {"高一数学期中考试学生成绩单", "2026年11月", "姓名：王一人", "学号：2026001", "班级：高一(1)班",
        "姓名：李民", "姓名：赵见", "2026003", "总分：25.00/26", "客观题：8.00/8", "主观题：17.00/18",
        "班级名次：2/3", "年级名次：3/7", "年级名次：6/7", "一、单项选择题", "8/8", "二、解答题", "17/18",
        "题号", "答案", "标准", "得分", "班均", "001-003", "CD", "2/4", "9/10", "002-002", "1.33"})
    EXPECT_NE(first.find(phrase), std::string::npos) << phrase << "\n" << first;
  // The ideographs come out as themselves, not as the Kangxi radicals sharing their glyphs.
  for (const char* radical : {"⼀", "⼈", "⺠", "⻅", "⼤", "⼩", "⼭"}) {
    EXPECT_EQ(first.find(radical), std::string::npos) << radical;
  }
  // Only the file name has '/' replaced by '_'; the card itself still prints the class name as
  // given.
  const std::string one = PdfText(folder / "高一_2班.pdf");
  EXPECT_NE(one.find("班级：高一/2班"), std::string::npos) << one;
  EXPECT_NE(one.find("孙大"), std::string::npos);
  EXPECT_EQ(one.find("王一人"), std::string::npos) << "another class's student";
  const std::string none = PdfText(folder / "未分班.pdf");
  EXPECT_NE(none.find("班级：未分班"), std::string::npos) << none;
  EXPECT_NE(none.find("郑山"), std::string::npos);
  // 山 occurs only in this student's name, so its radical form has to be looked for in this file;
  // the loop over the first PDF could not catch it.
  EXPECT_EQ(none.find("⼭"), std::string::npos);
}

// Counts the pixels of one colour in a page rendered by pdftoppm.
std::map<std::string, long> ColourCounts(const fs::path& pdf, const fs::path& dir) {
  // With -singlefile, pdftoppm adds just ".ppm" to this stem and no page number, so the name read
  // back is fixed. Each call overwrites the picture of the one before.
  const fs::path out = dir / "page";
  bool ok = false;
  Shell("pdftoppm -r 30 -f 1 -l 1 -singlefile " + ShellQuote(pdf.string()) + " " + ShellQuote(out.string()), &ok);
  EXPECT_TRUE(ok);
  const std::string ppm = ReadFileBytes(out.string() + ".ppm");
  std::map<std::string, long> counts;
  // "P6\nW H\n255\n" then RGB.
  std::size_t at = 0;
  // Steps over the header's four fields: "P6", width, height and 255.
  for (int fields = 0; fields < 4 && at < ppm.size(); ++fields) {
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    // Skips exactly one whitespace byte after a field. Skipping a run of them would be wrong after
    // the last field, because the first pixel bytes may happen to have whitespace values.
    ++at;
  }
  for (std::size_t i = at; i + 2 < ppm.size(); i += 3) {
    const auto r = static_cast<unsigned char>(ppm[i]), g = static_cast<unsigned char>(ppm[i + 1]),
               b = static_cast<unsigned char>(ppm[i + 2]);
    // Only exact matches count, so blended edge pixels are ignored. A key comes into being with
    // its first matching pixel, which lets callers test `count("red") > 0` for the colour being
    // present at all.
    if (r == 255 && g == 205 && b == 205) ++counts["red"];
    if (r == 255 && g == 222 && b == 168) ++counts["orange"];
  }
  return counts;
}

TEST_F(ReportCardsTest, WrongItemsOnRedPartialOnOrangeRightPlain) {
  ScratchFolder scratch("vorn-cards");
  const CardPaper paper = SmallPaper();
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    bool red, orange;
  };
  // Each case departs from a full-marks card in at most one item, so a colour that shows up can
  // only come from that item. An unanswered objective item is expected on red like a wrong one.
  const std::vector<Case> cases = {
      {"all right", {{"A", 2}, {"B", 2}, {"CD", 4}, {"", 10}, {"", 8}}, false, false},
      {"one wrong", {{"C", 0}, {"B", 2}, {"CD", 4}, {"", 10}, {"", 8}}, true, false},
      {"one unanswered", {{"", 0}, {"B", 2}, {"CD", 4}, {"", 10}, {"", 8}}, true, false},
      {"partial credit", {{"A", 2}, {"B", 2}, {"C", 2}, {"", 10}, {"", 8}}, false, true},
      {"partial subjective", {{"A", 2}, {"B", 2}, {"CD", 4}, {"", 4.5f}, {"", 8}}, false, true},
  };
  for (const Case& c : cases) {
    const ClassCards cards = Class("1班", {Student(paper, "王一", "1", 1, 1, c.answers)});
    std::string error;
    const QByteArray pdf = RenderClassCardsPdf(paper, cards, &error);
    ASSERT_FALSE(pdf.isEmpty()) << error;
    const fs::path file = fs::path(scratch.Path()) / "card.pdf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // pdftoppm and pdftotext open it. Each case overwrites the same file.
    std::ofstream(file, std::ios::binary).write(pdf.constData(), pdf.size());
    const auto counts = ColourCounts(file, scratch.Path());
    EXPECT_EQ(counts.count("red") > 0, c.red) << c.what;
    EXPECT_EQ(counts.count("orange") > 0, c.orange) << c.what;
    // Beyond the legend's one of each, the signs beside the items' scores.
    const std::string text = PdfText(file);
    auto count = [&text](const std::string& sign) {
      int n = 0;
      for (std::size_t at = text.find(sign); at != std::string::npos; at = text.find(sign, at + 1)) ++n;
      return n;
    };
    // The legend prints each sign once, so a sign belongs to an item only from the second
    // occurrence on.
    EXPECT_EQ(count("△") > 1, c.orange) << c.what;
    EXPECT_EQ(count("×") > 1, c.red) << c.what;
  }
}

// A paper of `objective` + `subjective` items in two groups, and a class of `students`.
// `stray`, when given, is the first student's answer to the first item.
std::pair<CardPaper, ClassCards> BigClass(int objective, int subjective, int students, const std::string& name,
                                          const char* stray = nullptr) {
  CardPaper p;
  p.title = "期末考试";
  p.groups = {{"一、选择题", 0, true}, {"二、解答题", 0, false}};
  for (int i = 0; i < objective + subjective; ++i) {
    char key[16];
    // Numbering restarts in the second group. With 200 objective items, i = 199 gives "001-200"
    // and i = 200 gives "002-001".
    std::snprintf(key, sizeof key, "%03d-%03d", i < objective ? 1 : 2, i < objective ? i + 1 : i - objective + 1);
    const bool obj = i < objective;
    // Single answers, every fifth item a multiple one.
    const char* standard = !obj ? "" : i % 5 == 4 ? "ABD" : std::array{"A", "B", "C", "D"}[i % 4];
    p.items.push_back({key, standard, obj ? 2.0f : 5.0f});
    // The groups start at 0 and collect their maximum item by item, so the paper's totals can be
    // taken only after the loop. For 200 objective and 40 subjective items they are 400 + 200 =
    // 600.
    p.groups[obj ? 0 : 1].max_score += p.items.back().max_score;
  }
  p.objective_max = p.groups[0].max_score;
  p.subjective_max = p.groups[1].max_score;
  p.total_max = p.objective_max + p.subjective_max;
  std::vector<StudentCard> list;
  for (int s = 0; s < students; ++s) {
    std::vector<Answer> answers;
    // Every third objective item, shifted by the student number, is answered "AB": worth 1 where
    // the standard is "ABD", otherwise 0. For the first student, i = 9 earns 1 and i = 3 earns 0.
    // The remaining ones repeat the standard answer for 2 points, and subjective scores run from 0
    // to 5, within their maximum of 5.
    for (int i = 0; i < objective + subjective; ++i)
      answers.push_back(i < objective ? ((i + s) % 3 == 0 ? Answer{"AB", i % 5 == 4 ? 1.0f : 0.0f}
                                                          : Answer{p.items[static_cast<std::size_t>(i)].standard_answer.c_str(), 2.0f})
                                      : Answer{"", static_cast<float>((i + s) % 6)});
    // Replaces the first answer before the card is built, so that totals and averages include its
    // score of 0. The paper must have at least one item.
    if (s == 0 && stray != nullptr) answers[0] = Answer{stray, 0};
    list.push_back(Student(p, name + "生" + std::to_string(s + 1), "S" + std::to_string(s + 1), s + 1, s + 1, answers));
  }
  return {p, Class(name, std::move(list))};
}

TEST_F(ReportCardsTest, EveryItemShownHoweverManyTheCardHas) {
  ScratchFolder scratch("vorn-cards");
  struct Case {
    int objective, subjective, students;
    bool continued;  // 240 items fit a half page; 800 do not
  };
  for (const Case& c : {Case{200, 40, 3, false}, Case{760, 40, 3, true}}) {
    const auto [paper, cards] = BigClass(c.objective, c.subjective, c.students, "9班");
    std::string error;
    const QByteArray pdf = RenderClassCardsPdf(paper, cards, &error);
    ASSERT_FALSE(pdf.isEmpty()) << error;
    const fs::path file = fs::path(scratch.Path()) / "big.pdf";
    std::ofstream(file, std::ios::binary).write(pdf.constData(), pdf.size());
    const int items = c.objective + c.subjective;
    const std::string text = PdfText(file);
    // Every half after a student's first says so; the students still share pages two halves
    // at a time.
    int continued = 0;
    for (std::size_t at = text.find("（续"); at != std::string::npos; at = text.find("（续", at + 1)) ++continued;
    EXPECT_EQ(continued > 0, c.continued) << items << " items";
    // All students answer the same number of items, so each must take the same number of
    // continuation halves. A remainder would mean that one card was broken differently from the
    // others.
    EXPECT_EQ(continued % c.students, 0) << continued;
    const int halves = 1 + continued / c.students;
    // Halves are packed two to a page across students, and the +1 rounds up: three students with
    // one half each fill (3 + 1) / 2 = 2 pages.
    EXPECT_EQ(PdfPages(file), (c.students * halves + 1) / 2) << items << " items, " << halves << " halves each";
    // Every key of the last student, and nothing elided.
    const std::size_t last = text.find("姓名：9班生3");
    ASSERT_NE(last, std::string::npos);
    for (int i = 0; i < items; ++i) {
      const std::string key = paper.items[static_cast<std::size_t>(i)].key;
      EXPECT_NE(text.find(key, last), std::string::npos) << key << " of " << items;
    }
    EXPECT_EQ(text.find("…"), std::string::npos);
  }
}

// One answer of 40 letters among 240 items must be shortened to a beginning and "…". If the
// columns grew to fit it instead, the cards could outgrow their half pages, which the page count
// of 1 for two students would reveal.
TEST_F(ReportCardsTest, StrayLongAnswerIsCutShortNotEveryColumnWidened) {
  ScratchFolder scratch("vorn-cards");
  const std::string stray(40, 'X');
  const auto [paper, cards] = BigClass(200, 40, 2, "9班", stray.c_str());
  std::string error;
  const QByteArray pdf = RenderClassCardsPdf(paper, cards, &error);
  ASSERT_FALSE(pdf.isEmpty()) << error;
  const fs::path file = fs::path(scratch.Path()) / "stray.pdf";
  std::ofstream(file, std::ios::binary).write(pdf.constData(), pdf.size());
  EXPECT_EQ(PdfPages(file), 1) << "the two cards still share one page";
  const std::string text = PdfText(file);
  EXPECT_EQ(text.find(stray), std::string::npos);
  EXPECT_NE(text.find("XXX…"), std::string::npos) << text.substr(0, 2000);
}

TEST_F(ReportCardsTest, ManyClassesOnManyThreadsKeepTheirOwnStudents) {
  ScratchFolder scratch("vorn-cards");
  SetThreadCount(8);
  std::vector<ClassCards> classes;
  CardPaper paper;
  for (int k = 0; k < 16; ++k) {
    auto [p, c] = BigClass(30, 5, 1 + k % 5, "班" + std::to_string(k));
    // BigClass derives the paper from the item counts alone, which are the same for all 16
    // classes, so the last copy serves for every one.
    paper = p;
    classes.push_back(std::move(c));
  }
  std::string error;
  const fs::path folder = fs::path(scratch.Path()) / "cards";
  const bool ok = WriteClassCards(folder.string(), paper, classes, &error);
  // Comes before the ASSERT, which leaves the test on failure and would otherwise skip this call
  // and let the setting of 8 reach later tests.
  SetThreadCount(0);
  ASSERT_TRUE(ok) << error;
  for (int k = 0; k < 16; ++k) {
    const fs::path file = folder / ("班" + std::to_string(k) + ".pdf");
    // Class sizes cycle from 1 to 5, giving both odd and even counts: k = 4 has five students on
    // three pages.
    const int students = 1 + k % 5;
    EXPECT_EQ(PdfPages(file), (students + 1) / 2) << file;
    const std::string text = PdfText(file);
    for (int s = 1; s <= students; ++s)
      EXPECT_NE(text.find("班" + std::to_string(k) + "生" + std::to_string(s)), std::string::npos) << file;
    // Looks for a student of the next class, wrapping from 15 to 0. The "生" after the number is
    // needed: without it, "班1" would also be found inside "班10".
    EXPECT_EQ(text.find("班" + std::to_string((k + 1) % 16) + "生"), std::string::npos) << file;
  }
}

TEST_F(ReportCardsTest, FolderThatCannotBeMadeIsReportedAndNothingLeft) {
  ScratchFolder scratch("vorn-cards");
  const CardPaper paper = SmallPaper();
  const std::vector<ClassCards> classes = SmallClasses(paper);
  // The unnamed stream closes at once, leaving a regular file at a path that the two cases need as
  // a folder, first as the target itself and then as its parent.
  std::ofstream(scratch.File("blocker")) << "a file, not a folder";
  struct Case {
    const char* what;
    std::string folder;
  };
  for (const Case& c : {Case{"a file in its place", scratch.File("blocker")},
                        Case{"a file where a parent folder goes", scratch.File("blocker") + "/期中-成绩单"}}) {
    std::string error;
    EXPECT_FALSE(WriteClassCards(c.folder, paper, classes, &error)) << c.what;
    EXPECT_NE(error.find("无法新建文件夹"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(FolderEntries(scratch.Path()), std::vector<std::string>{"blocker"}) << c.what;
    EXPECT_EQ(ReadFileBytes(scratch.File("blocker")), "a file, not a folder");
  }

  // A folder in the place of one class's file: no class is moved in.
  const fs::path folder = fs::path(scratch.Path()) / "期中-成绩单";
  // A folder now occupies the name that the third class's PDF would take. The classes listed
  // before it have no such conflict, yet their files must not appear either: the cards are
  // delivered together or not at all.
  fs::create_directories(folder / "高一(3)班.pdf");
  std::string error;
  EXPECT_FALSE(WriteClassCards(folder.string(), paper, classes, &error));
  EXPECT_NE(error.find("高一(3)班.pdf：已有同名的文件夹"), std::string::npos) << error;
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"高一(3)班.pdf"});
  EXPECT_EQ(FolderEntries(scratch.Path()), (std::vector<std::string>{"blocker", "期中-成绩单"}));
}

TEST_F(ReportCardsTest, CancelledRunLeavesTheEarlierCardsAsTheyWere) {
  ScratchFolder scratch("vorn-cards");
  const CardPaper paper = SmallPaper();
  const std::vector<ClassCards> classes = SmallClasses(paper);
  const fs::path folder = fs::path(scratch.Path()) / "期中-成绩单";
  fs::create_directory(folder);
  std::ofstream(folder / "高一(1)班.pdf") << "earlier cards";
  std::ofstream(folder / "说明.txt") << "kept";
  std::string error;

  // Set before the call, so the run must stop without reporting success or touching the folder. It
  // is atomic because it may be changed while WriteClassCards is reading it, as the progress
  // callback further down does.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(WriteClassCards(folder.string(), paper, classes, &error, &cancel));
  EXPECT_NE(error.find("已取消"), std::string::npos) << error;
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"说明.txt", "高一(1)班.pdf"}));
  EXPECT_EQ(ReadFileBytes(folder / "高一(1)班.pdf"), "earlier cards");
  // The scratch folder holding nothing else shows that a cancelled run also clears away its
  // working folder.
  EXPECT_EQ(FolderEntries(scratch.Path()), std::vector<std::string>{"期中-成绩单"});

  // Cancelled part way: from the progress of the first class on.
  cancel = false;
  EXPECT_FALSE(WriteClassCards(folder.string(), paper, classes, &error, &cancel,
                               [&](std::size_t, std::size_t) { cancel = true; }));
  EXPECT_EQ(ReadFileBytes(folder / "高一(1)班.pdf"), "earlier cards");
  EXPECT_EQ(FolderEntries(scratch.Path()), std::vector<std::string>{"期中-成绩单"});

  // Done: the class's file is replaced, the other file stays.
  cancel = false;
  ASSERT_TRUE(WriteClassCards(folder.string(), paper, classes, &error, &cancel)) << error;
  EXPECT_EQ(ReadFileBytes(folder / "高一(1)班.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(ReadFileBytes(folder / "说明.txt"), "kept");
  // The four class files and 说明.txt; the earlier 高一(1)班.pdf was replaced under the same name, so
  // it does not add a sixth.
  EXPECT_EQ(FolderEntries(folder).size(), 5u);
}

}  // namespace
}  // namespace vorn
