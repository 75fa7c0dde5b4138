// The classes in the window: the 班级对比 page's widget (notice or figures, the chart), the
// entry form's 姓名 and 班级 fields, and 导出学生成绩单 writing one PDF per class with its
// progress, its question on stale results and 取消.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/answer_entry_page.h"
#include "pages/class_comparison_page.h"
#include "pages/export.h"
#include "pages/grading_page.h"
#include "pages/page_numbers.h"
#include "pages/report_card_writer.h"
#include "render/report_card_writer_qt.h"
#include "support/class_exam.h"
#include "support/scripted_ui.h"
#include "support/test_files.h"
#include "ui/class_comparison_widget.h"
#include "ui/desktop_app.h"
#include "ui/entry_page_widget.h"
#include "ui/grid_view.h"
#include "ui/main_window.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Extracts a PDF's text with pdftotext and drops spaces, line ends and page breaks, so a phrase is
// found however the layout split it. A text searched for must therefore hold no blanks itself. An
// exit status other than 0 fails the calling test.
std::string PdfText(const fs::path& pdf) {
  std::string out;
  // Class names bring parentheses into the path, as in 高一(2)班.pdf, which the shell would read as
  // syntax without the quoting. Error output joins the text, so the check on pclose can print the
  // reason.
  FILE* p = ::popen(("pdftotext -enc UTF-8 " + testing::ShellQuote(pdf.string()) + " - 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  EXPECT_EQ(::pclose(p), 0) << out;
  std::string packed;
  for (char c : out)
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r') packed += c;
  return packed;
}

// Gives names without their folder. The error code keeps a missing folder from throwing, so an
// empty list means either no folder or nothing in it.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted by byte: ')' comes before '0', which
  // puts 高一(1)班 before 高一(10)班, and both before 高一(2)班.
  std::sort(out.begin(), out.end());
  return out;
}

// Runs a whole DesktopApp against the scripted person, with a folder of the test's own for the
// exports. The app is given the address of ui_, which must outlive it.
class ClassWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshTestFolder("class-window");
    StartupOptions options;
    options.delete_scripts = false;
    app_ = std::make_unique<DesktopApp>(options, &ui_);
    app_->Start(0.02);
    QApplication::processEvents();
    InstallNativeReportCardWriter();
  }
  void TearDown() override {
    InstallReportCardWriter(nullptr);
    // Queued before the app goes, because the question comes while it closes. It joins the back of
    // the queue, so answers a test left unused are given first.
    ui_.answers.push_back(MsgResult::kNo);  // the closing window's 是否保存考试?
    app_.reset();
    fs::remove_all(dir_);
  }
  PageFramework& Fw() { return app_->Framework(); }
  // Only the path is set; no workbook is written there. The cards' folder takes its place and name
  // from it: 期中.xls leads to 期中-成绩单 beside it.
  void MakeExam(const std::string& name) {
    testing::MakeThreeClassExam(Fw());
    Fw().Session().Definition().Settings().exam_path = (dir_ / name).string();
  }
  // A failed ASSERT in here returns from this helper only; the calling test goes on.
  void Grade() {
    Fw().ActivatePage(kPageGrading);
    ASSERT_TRUE(Fw().ExecuteCommand(Command::Grade));
    QApplication::processEvents();
  }

  testing::ScriptedUi ui_;
  std::unique_ptr<DesktopApp> app_;
  fs::path dir_;
};

TEST_F(ClassWindow, PageShowsTheNoticeUntilThereAreClasses) {
  Fw().HandleHotKey(7);
  QApplication::processEvents();
  auto* w = dynamic_cast<ClassComparisonPageWidget*>(app_->Window().PageWidgetFor(kPageClasses));
  ASSERT_NE(w, nullptr);
  // isVisibleTo asks whether the label would show if the page did, so the result does not depend
  // on the window being on screen.
  EXPECT_TRUE(w->Notice()->isVisibleTo(w));
  EXPECT_FALSE(w->Figures()->isVisibleTo(w));
  EXPECT_EQ(w->Notice()->text().toStdString(), kNotGradedNotice);

  MakeExam("期中.xls");
  Grade();
  Fw().HandleHotKey(7);
  QApplication::processEvents();
  EXPECT_FALSE(w->Notice()->isVisibleTo(w));
  EXPECT_TRUE(w->Figures()->isVisibleTo(w));
  EXPECT_EQ(w->ClassGrid()->model()->rowCount(), 5);
  EXPECT_EQ(w->RateGrid()->model()->columnCount(), 4);

  // The chart draws a bar of the class colours for every class.
  w->Chart()->resize(600, 300);
  const QImage image = w->Chart()->grab().toImage();
  int bar_pixels = 0, line_pixels = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Bars are matched by their exact colours, so blended edge pixels do not count. The line is
      // matched by a range of reds, which lets smoothed pixels count too.
      if (c == QColor(86, 148, 204) || c == QColor(160, 190, 222)) ++bar_pixels;
      if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++line_pixels;
    }
  // The 300 pixels are a total over the image; this does not tell one bar from another.
  EXPECT_GT(bar_pixels, 3 * 100) << "three bars";
  EXPECT_GT(line_pixels, 100) << "the grade's mean as a line";

  // A stale run puts the banner above the page as above the other statistics pages.
  Fw().Session().Students()[0].class_name = "高一(3)班";
  // The class was changed directly in the student record, so the session is told of it by hand.
  Fw().Session().StudentsChanged();
  app_->Window().UpdateCommandStates();
  ASSERT_NE(w->Banner(), nullptr);
  EXPECT_TRUE(w->Banner()->isVisibleTo(w));
  EXPECT_EQ(w->Banner()->text().toStdString(), kStaleResultsNotice);
}

TEST_F(ClassWindow, EntryFieldsGoToThePageAndEmptyAfterASubmit) {
  MakeExam("期中.xls");
  auto* entry = Fw().FindPageAs<AnswerEntryPage>(kPageEntry);
  auto* setup = Fw().FindPageAs<PaperSetupPage>(kPageSetup);
  entry->SetupFromDefinition(setup->Definition().ObjectiveItems(), setup->Definition().SubjectiveItems(),
                             testing::InfoOf(setup->Definition()));
  Fw().ActivatePage(kPageEntry);
  QApplication::processEvents();
  auto* w = dynamic_cast<EntryPageWidget*>(app_->Window().PageWidgetFor(kPageEntry));
  ASSERT_NE(w, nullptr);
  QTest::keyClicks(w->NameEdit(), "Zhou Qi");
  QTest::keyClicks(w->ClassEdit(), "G1-3");
  // Checked before submitting: what is typed has already reached the page.
  EXPECT_EQ(entry->StudentName(), "Zhou Qi");
  EXPECT_EQ(entry->StudentClass(), "G1-3");
  entry->EditCell(entry->Form(), AnswerEntryPage::kNumberRowIndex, AnswerEntryPage::kValueCol, "s7");
  ASSERT_TRUE(Fw().ExecuteCommand(Command::SubmitStudent));
  // The number s7 is new, so the submit appends a student and back() is the one just typed.
  EXPECT_EQ(Fw().Session().Students().back().name, "Zhou Qi");
  EXPECT_EQ(Fw().Session().Students().back().class_name, "G1-3");
  EXPECT_TRUE(w->NameEdit()->text().isEmpty());
  EXPECT_TRUE(w->ClassEdit()->text().isEmpty());
}

TEST_F(ClassWindow, CardsOfEveryClassBesideTheExam) {
  MakeExam("期中.xls");
  Grade();
  Fw().HandleHotKey(7);
  // Emptied so that the counts below cover the export alone.
  ui_.messages.clear();
  ASSERT_TRUE(Fw().ExecuteCommand(Command::ExportCards));
  const fs::path folder = dir_ / "期中-成绩单";
  ASSERT_EQ(ui_.messages.size(), 1u) << "graded and current: nothing asked, one closing message";
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kInformation);
  EXPECT_NE(ui_.messages[0].text.find(folder.string()), std::string::npos) << ui_.messages[0].text;
  EXPECT_NE(ui_.messages[0].text.find("高一(10)班.pdf"), std::string::npos);
  EXPECT_EQ(ui_.statuses.back(), "已导出学生成绩单 " + folder.string());
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"高一(1)班.pdf", "高一(10)班.pdf", "高一(2)班.pdf"}));

  // The figures fit together: 10.00 of 20 and 50.00 of 80 give 60.00 of 100. Each text is searched
  // for on its own in the whole PDF, which holds the cards of both students of the class.
  const std::string second = PdfText(folder / "高一(2)班.pdf");
  for (const char* text : {"期中学生成绩单", "李二", "张三", "班级：高一(2)班", "总分：60.00/100", "客观题：10.00/20",
                           "主观题：50.00/80", "班级名次：1/2", "年级名次：3/6"})
    EXPECT_NE(second.find(text), std::string::npos) << text << "\n" << second;
  // This absence means something only because the searches above proved that the text was
  // extracted.
  EXPECT_EQ(second.find("王一"), std::string::npos) << "another class's student";

  // The cards ran as long work and counted all six students.
  ASSERT_FALSE(ui_.long_works.empty());
  EXPECT_EQ(ui_.long_works.back(), "正在生成学生成绩单…");
  EXPECT_EQ(ui_.long_work_permille.back(), 1000);
}

TEST_F(ClassWindow, NoCardsWithoutARoster) {
  testing::MakeThreeClassExam(Fw(), /*roster=*/false);
  Fw().Session().Definition().Settings().exam_path = (dir_ / "期中.xls").string();
  Grade();
  Fw().HandleHotKey(7);
  ui_.messages.clear();
  // 统计 is itself a long work and has left its caption here; without this the check for an empty
  // list would fail.
  ui_.long_works.clear();
  // The command returns true although it refuses to export, so the outcome has to be read from the
  // message and the folder.
  ASSERT_TRUE(Fw().ExecuteCommand(Command::ExportCards));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::kError);
  EXPECT_NE(ui_.messages[0].text.find("没有学生名单"), std::string::npos) << ui_.messages[0].text;
  EXPECT_TRUE(ui_.long_works.empty());
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{});
}

TEST_F(ClassWindow, CardsAskAboutStaleResultsAndCancelLeavesNothing) {
  MakeExam("期末.xls");
  Grade();
  // 张三 moves class after 统计: the question of 导出 comes first.
  Fw().Session().Students()[2].class_name = "高一(1)班";
  Fw().Session().StudentsChanged();
  Fw().HandleHotKey(7);
  ui_.messages.clear();
  ui_.answers = {MsgResult::kCancel};
  ASSERT_TRUE(Fw().ExecuteCommand(Command::ExportCards));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, kStaleExportQuestion);
  // Counted by caption, since the list still holds the 统计 that Grade() ran.
  EXPECT_EQ(std::count(ui_.long_works.begin(), ui_.long_works.end(), "正在生成学生成绩单…"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "期末-成绩单"));

  // 是 grades first; 取消 on the progress bar writes nothing.
  ui_.answers = {MsgResult::kYes};
  ui_.long_works.clear();
  ui_.cancel_works = {false, true};  // 统计 runs to its end, the cards are cancelled
  ASSERT_TRUE(Fw().ExecuteCommand(Command::ExportCards));
  // Cancelling the cards does not undo the 统计 that ran before them.
  EXPECT_FALSE(ResultsStale(Fw().Session()));
  EXPECT_EQ(ui_.long_works, (std::vector<std::string>{"正在统计…", "正在生成学生成绩单…"}));
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{}) << "neither the folder nor a working folder";
  EXPECT_NE(ui_.statuses.back().find("已取消"), std::string::npos);

  // Without 取消 the regraded classes are written: 张三 is on 高一(1)班's cards now.
  ASSERT_TRUE(Fw().ExecuteCommand(Command::ExportCards));
  // No answer was queued for this export: the results are current again, so the question about
  // stale ones does not arise.
  EXPECT_NE(PdfText(dir_ / "期末-成绩单" / "高一(1)班.pdf").find("张三"), std::string::npos);
}

}  // namespace
}  // namespace vorn
