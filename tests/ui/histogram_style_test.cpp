// The histogram in the window: 查看 › 直方图样式 switches between the classic chart and the clear
// picture and is kept in the settings; 保存直方图 writes the clear picture as PNG or SVG, and a
// save that cannot write says why.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <filesystem>
#include <memory>
#include <string>

#include "pages/histogram_page.h"
#include "pages/page_framework.h"
#include "support/scripted_ui.h"
#include "ui/bar_chart_view.h"
#include "ui/desktop_app.h"
#include "ui/main_window.h"
#include "ui/page_widgets.h"
#include "ui/qt_ui_services.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

const std::string kSmallExam = std::string(VORN_TEST_DATA) + "/fixtures/exam-small.xls";

void Flush() {
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

class HistogramWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorn-histogram-ui-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    setenv("VORN_WORK_DIR", dir_.c_str(), 1);
    QSettings(QStringLiteral("Vorn"), QStringLiteral("Vorn")).remove(QStringLiteral("HistogramStyle"));
  }
  void TearDown() override {
    Stop();
    QSettings(QStringLiteral("Vorn"), QStringLiteral("Vorn")).remove(QStringLiteral("HistogramStyle"));
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Start(const std::string& exam = {}) {
    StartupOptions options;
    options.delete_scripts = false;
    options.exam_path = exam;
    app = std::make_unique<DesktopApp>(options, &ui);
    app->Start(0.02);
    Flush();
  }
  void Stop() {
    if (!app) return;
    ui.answers.clear();
    ui.answers.push_back(MsgResult::kNo);
    app.reset();
  }
  // The sample exam graded, with the 试卷统计 pane in front.
  void StartGraded() {
    Start(kSmallExam);
    Window().showNormal();
    Window().resize(1400, 900);
    Fw().ActivatePage(kPageGrading);
    Window().RunCommand(Command::Grade);
    Fw().ActivatePage(kPageHistogram);
    Flush();
    ASSERT_FALSE(Histogram().Bars().empty());
    // The small exam holds impossible answers on purpose; 统计 asked about them first.
    ui.messages.clear();
  }
  MainWindow& Window() { return app->Window(); }
  PageFramework& Fw() { return app->Framework(); }
  HistogramPage& Histogram() { return *Fw().FindPageAs<HistogramPage>(kPageHistogram); }
  HistogramPageWidget& Pane() { return *static_cast<HistogramPageWidget*>(Window().PageWidgetFor(kPageHistogram)); }
  bool Checked(Command c) {
    Window().UpdateCommandStates();
    return Window().Action(c)->isChecked();
  }

  testing::ScriptedUi ui;
  std::unique_ptr<DesktopApp> app;
  fs::path dir_;
};

TEST_F(HistogramWindowTest, StyleSwitchesTheViewOnEveryPageAndIsKeptInTheSettings) {
  StartGraded();
  EXPECT_EQ(Histogram().Style(), HistogramStyle::kClassic);
  EXPECT_TRUE(Checked(Command::HistStyleClassic));
  EXPECT_FALSE(Checked(Command::HistStyleClear));
  EXPECT_TRUE(Pane().Chart()->isVisibleTo(&Pane()));
  EXPECT_FALSE(Pane().ClearView()->isVisibleTo(&Pane()));

  Window().Action(Command::HistStyleClear)->trigger();
  Flush();
  EXPECT_EQ(Histogram().Style(), HistogramStyle::kClear);
  EXPECT_TRUE(Checked(Command::HistStyleClear));
  EXPECT_FALSE(Checked(Command::HistStyleClassic));
  EXPECT_FALSE(Pane().Chart()->isVisibleTo(&Pane()));
  ASSERT_TRUE(Pane().ClearView()->isVisibleTo(&Pane()));
  EXPECT_EQ(Pane().ClearView()->size(), Pane().size());
  // The clear view shows the page's bars, the pass-line bar marked.
  const HistogramPicture& shown = Pane().ClearView()->Picture();
  ASSERT_EQ(shown.bars.size(), Histogram().Bars().size());
  std::uint64_t students = 0, marked = 0;
  for (const HistogramPicture::Bar& b : shown.bars) {
    students += b.count;
    marked += b.pass_line;
  }
  EXPECT_EQ(students, Histogram().Totals().size());
  EXPECT_EQ(marked, 1u);
  // It follows a rebuild of the bars.
  Window().RunCommand(Command::HistByScore);
  EXPECT_EQ(Pane().ClearView()->Picture().bars.size(), Histogram().Bars().size());
  EXPECT_EQ(Pane().ClearView()->Picture().x_caption, "分数");

  // The style is a preference of the window: chosen on the setup page as well.
  Fw().ActivatePage(kPageSetup);
  Window().UpdateCommandStates();
  EXPECT_TRUE(Window().Action(Command::HistStyleClassic)->isEnabled());
  EXPECT_FALSE(Window().Action(Command::ChartGrid)->isEnabled());
  EXPECT_EQ(QSettings(QStringLiteral("Vorn"), QStringLiteral("Vorn")).value(QStringLiteral("HistogramStyle")).toString(),
            QStringLiteral("clear"));

  // The next start comes up clear.
  Stop();
  Start();
  EXPECT_EQ(Histogram().Style(), HistogramStyle::kClear);
  EXPECT_TRUE(Checked(Command::HistStyleClear));
  Window().Action(Command::HistStyleClassic)->trigger();
  Stop();
  Start();
  EXPECT_EQ(Histogram().Style(), HistogramStyle::kClassic);
}

TEST_F(HistogramWindowTest, SaveWritesTheClearPictureAsPngOrSvg) {
  StartGraded();
  const QSize size = Pane().PictureSize();
  EXPECT_GE(size.width(), 640);
  EXPECT_GE(size.height(), 400);

  const std::string png = (dir_ / "直方图.png").string();
  ui.files.push_back(png);
  ASSERT_TRUE(Window().RunCommand(Command::ChartSave));
  EXPECT_TRUE(ui.messages.empty()) << (ui.messages.empty() ? "" : ui.messages[0].text);
  // The chooser shows the two types as named.
  ASSERT_EQ(ui.choosers.size(), 1u);
  EXPECT_EQ(QtUiServices::NameFilters(ui.choosers[0].filter), (QStringList{"PNG 图片 (*.png)", "SVG 图形 (*.svg)"}));
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(png))) << png;
  EXPECT_EQ(image.size(), size);
  // Not a blank page: the bars' fill is in it.
  bool bar_ink = false;
  for (int y = 0; y < image.height() && !bar_ink; y += 2)
    for (int x = 0; x < image.width() && !bar_ink; x += 2) bar_ink = image.pixel(x, y) == kHistogramBarFill;
  EXPECT_TRUE(bar_ink);

  // A name without an extension with the SVG type chosen.
  const std::string svg_base = (dir_ / "chart").string();
  ui.files.push_back(svg_base);
  ui.filters.push_back(1);
  ASSERT_TRUE(Window().RunCommand(Command::ChartSave));
  const QString svg = QString::fromStdString(svg_base + ".svg");
  ASSERT_TRUE(QFile::exists(svg));
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) xml.readNext();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  QSvgRenderer renderer(svg);
  ASSERT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.viewBox().size(), size);
}

TEST_F(HistogramWindowTest, AFailedSaveSaysWhyAndWritesNothing) {
  StartGraded();
  const std::string path = (dir_ / "no-such-folder" / "h.png").string();
  ui.files.push_back(path);
  ASSERT_TRUE(Window().RunCommand(Command::ChartSave));
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string& text = ui.messages[0].text;
  EXPECT_EQ(text.rfind("保存直方图失败：" + path + "：", 0), 0u) << text;
  EXPECT_GT(text.size(), ("保存直方图失败：" + path + "：").size()) << "the cause follows the path";
  EXPECT_EQ(text.find("保存直方图失败", 1), std::string::npos) << "said once: " << text;
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::kError);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace vorn
