// The Qt UI services: message boxes, file choosers, the row-count dialog, the wait cursor and
// the clipboard, checked on the dialogs they build (nothing modal is shown).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "common/busy_counter.h"
#include "support/scripted_ui.h"
#include "ui/desktop_app.h"
#include "ui/qt_ui_services.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The static builders return a finished dialog that is inspected without being executed, so no
// modal loop can block the run. Each row pairs a request with the box it should give. An empty
// caption becomes "Vorn". The escape button follows the button set, not the default: the third row
// defaults to Yes but still escapes to No.
TEST(QtUiServicesTest, MessageBoxesCarryIconCaptionButtonsAndDefault) {
  struct Case {
    MessageRequest request;
    QMessageBox::Icon icon;
    QString caption;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
    QMessageBox::StandardButton escape;
  };
  const Case cases[] = {
      {{"考号为空, 请录入", "非法录入", MsgIcon::kError, MsgButtons::kOk, MsgResult::kOk},
       QMessageBox::Critical, "非法录入", QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok},
      {{"已经存在此学生信息, 是否覆盖?", "考号重复", MsgIcon::kQuestion, MsgButtons::kYesNo,
        MsgResult::kNo},
       QMessageBox::Question, "考号重复", QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
       QMessageBox::No},
      {{"部分字段录入为空, 是否继续", "空录入", MsgIcon::kQuestion, MsgButtons::kYesNo,
        MsgResult::kYes},
       QMessageBox::Question, "空录入", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
       QMessageBox::No},
      {{"是否保存考试?", "", MsgIcon::kQuestion, MsgButtons::kYesNoCancel, MsgResult::kYes},
       QMessageBox::Question, "Vorn", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::Yes, QMessageBox::Cancel},
      {{"加载EXCEL文件错误", "", MsgIcon::kWarning, MsgButtons::kOk, MsgResult::kOk},
       QMessageBox::Warning, "Vorn", QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.text);
    auto box = QtUiServices::BuildMessageBox(c.request, nullptr);
    EXPECT_EQ(box->icon(), c.icon);
    EXPECT_EQ(box->windowTitle(), c.caption);
    EXPECT_EQ(box->text().toStdString(), c.request.text);
    EXPECT_EQ(box->standardButtons(), c.buttons);
    // Both sides are pointers, and button() returns null for a button the box lacks. The
    // standardButtons check before this one makes the comparison meaningful, because two nulls
    // would compare equal.
    EXPECT_EQ(box->defaultButton(), box->button(c.default_button));
    EXPECT_EQ(box->escapeButton(), box->button(c.escape));
  }
  // The buttons speak Chinese, and each maps back to the page's answer.
  auto box = QtUiServices::BuildMessageBox(
      {"?", "", MsgIcon::kQuestion, MsgButtons::kYesNoCancel, MsgResult::kNo}, nullptr);
  // text() keeps the ampersand that marks the mnemonic letter, so the expected Yes and No labels
  // contain it. The Cancel label has no mnemonic.
  EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QString("是(&Y)"));
  EXPECT_EQ(box->button(QMessageBox::No)->text(), QString("否(&N)"));
  EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), QString("取消"));
  EXPECT_EQ(QtUiServices::ResultOf(*box, QMessageBox::Yes), MsgResult::kYes);
  EXPECT_EQ(QtUiServices::ResultOf(*box, QMessageBox::No), MsgResult::kNo);
  EXPECT_EQ(QtUiServices::ResultOf(*box, QMessageBox::Cancel), MsgResult::kCancel);
  // Closed by the window manager: the safe answer.
  EXPECT_EQ(QtUiServices::ResultOf(*box, -1), MsgResult::kCancel);
}

// A pipe string holds label|pattern pairs and ends with "||". "表格|*.xls;*.xlt|全部|*.*||" gives two
// filters, with the semicolon turned into the space Qt expects between patterns. A label that
// already ends in its pattern, as in the second row, must not show it twice, and an empty string
// gives an empty list.
TEST(QtUiServicesTest, PipeFiltersBecomeChooserFilters) {
  struct Case {
    std::string pipe;
    QStringList filters;
  };
  const Case cases[] = {
      {"EXCEL文件|*.XLS||", {"EXCEL文件 (*.XLS)"}},
      {"Excel文件(*.xls) |*.xls||", {"Excel文件 (*.xls)"}},
      {"Bitmap file|*.Bmp||", {"Bitmap file (*.Bmp)"}},
      {"表格|*.xls;*.xlt|全部|*.*||", {"表格 (*.xls *.xlt)", "全部 (*.*)"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QtUiServices::NameFilters(c.pipe), c.filters) << c.pipe;
  }
}

TEST(QtUiServicesTest, SaveChooserAddsTheExtensionAndAsksBeforeReplacing) {
  FileDialogRequest request;
  request.save = true;
  request.title = "保存统计结果";
  request.filter = "Excel文件(*.xls) |*.xls||";
  request.default_extension = "xls";
  request.confirm_overwrite = true;
  auto dlg = QtUiServices::BuildFileDialog(request, nullptr);
  EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptSave);
  // Qt appends the default suffix when the typed name has none, so a result saved as "a" becomes
  // "a.xls".
  EXPECT_EQ(dlg->defaultSuffix(), QString("xls"));
  // The Qt option is the negative of the request's flag, so false here means that the dialog asks
  // before it replaces a file.
  EXPECT_FALSE(dlg->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(dlg->windowTitle(), QString("保存统计结果"));
  EXPECT_EQ(dlg->nameFilters(), QStringList{"Excel文件 (*.xls)"});

  // Only the mode and the overwrite flag change. Title, filter and extension stay from the save
  // request, so the open chooser has to cope with a request that still carries a default
  // extension.
  request.save = false;
  request.confirm_overwrite = false;
  auto open = QtUiServices::BuildFileDialog(request, nullptr);
  EXPECT_EQ(open->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
}

TEST(QtUiServicesTest, TheSaveChooserShowsTheRequestedFileTypeFirst) {
  FileDialogRequest request;
  request.save = true;
  request.filter = "Excel 工作簿|*.xlsx|Excel 97-2003 工作簿|*.xls||";
  for (int selected : {0, 1}) {
    request.selected_filter = selected;
    auto dlg = QtUiServices::BuildFileDialog(request, nullptr);
    // Ends the test before the list is indexed with selected, which is a zero-based position among
    // the label and pattern pairs.
    ASSERT_EQ(dlg->nameFilters().size(), 2);
    EXPECT_EQ(dlg->selectedNameFilter(), dlg->nameFilters()[selected]) << selected;
  }
}

TEST(QtUiServicesTest, ChooserPatternsMatchAnyLetterCase) {
  // The process id keeps test runs that execute side by side out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("vorn-chooser-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Each stream is a temporary that closes at the end of its statement, so the four files are
  // complete before the chooser reads the folder.
  for (const char* name : {"a.xls", "b.XLS", "c.Xls", "d.txt"}) std::ofstream(dir / name) << "x";
  FileDialogRequest request;
  request.filter = "EXCEL文件|*.XLS||";
  request.initial_folder = dir.string();
  auto dlg = QtUiServices::BuildFileDialog(request, nullptr);
  dlg->show();
  // This object name belongs to Qt's own widget dialog. A native chooser would have no such child,
  // so the lookup also requires the widget version.
  auto* list = dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(list, nullptr);
  // Reads the rows under the view's root index, which is the chosen folder, and not the top of the
  // file system model. The names are sorted so that the view's own order does not matter.
  auto listed = [&] {
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < list->model()->rowCount(root); ++r) {
      names << list->model()->index(r, 0, root).data().toString();
    }
    names.sort();
    return names;
  };
  // Qt's file system model fills in the background, so the list is polled for up to 5000 ms. The
  // pattern *.XLS has to let all three spellings through and keep d.txt out.
  QTRY_COMPARE_WITH_TIMEOUT(listed(), (QStringList{"a.xls", "b.XLS", "c.Xls"}), 5000);
  dlg->hide();
  fs::remove_all(dir);
}

TEST(QtUiServicesTest, RowCountDialogAcceptsOneToAThousand) {
  RowCountDialog dlg;
  QStringList shown;
  // Collects the range message in a list where the dialog would otherwise show it, so the refusals
  // below can be counted.
  dlg.show_range_message = [&](const QString& text) { shown << text; };
  EXPECT_EQ(dlg.windowTitle(), QString("选择行数"));
  EXPECT_EQ(dlg.Field()->text(), QString("1"));
  dlg.show();
  // The values just outside the range 1 to 1000, and an empty field. Each one must leave the
  // dialog open and add one message, which makes the three counted after the loop.
  for (const char* bad : {"0", "1001", ""}) {
    dlg.Field()->setText(bad);
    dlg.TryAccept();
    EXPECT_NE(dlg.result(), QDialog::Accepted) << bad;
    EXPECT_TRUE(dlg.isVisible()) << bad;
  }
  EXPECT_EQ(shown.size(), 3);
  EXPECT_TRUE(shown.front().contains("1000"));
  // Only digits are taken from the keyboard.
  dlg.Field()->selectAll();
  // The selected text is replaced by the first accepted key; a and b are dropped, which leaves
  // "3".
  QTest::keyClicks(dlg.Field(), "a3b");
  EXPECT_EQ(dlg.Field()->text(), QString("3"));
  // A paste keeps the digits typing would have taken.
  QGuiApplication::clipboard()->setText(QStringLiteral("1x2"));
  dlg.Field()->selectAll();
  dlg.Field()->paste();
  EXPECT_EQ(dlg.Field()->text(), QString("12"));
  // Replaces the "12" left by the paste, so the value read after accepting can only come from this
  // edit.
  dlg.Field()->selectAll();
  QTest::keyClicks(dlg.Field(), "3");
  // Without a name, findChild returns the first push button it meets; the label check below
  // confirms that it is the accepting one.
  auto* ok = dlg.findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QString("确定"));
  ok->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.Value(), 3);
}

// Column numbers are zero-based and shown as sheet letters: 0 is A, 3 is D and 27 is AB, since 26
// is AA. The items are passed with column 3 before column 1, so the dialog has to sort them.
TEST(QtUiServicesTest, AnswerImportDialogListsEveryColumnInSheetOrder) {
  AnswerImportSummary s;
  s.number_column = 2;
  s.number_header = "准考证号";
  s.name_column = 0;
  s.items = {{3, "1-2", "001-002"}, {1, "1-1", "001-001"}};
  s.unknown = {{27, "备注", ""}};
  s.missing_items = {"001-003"};
  s.students = 40;
  s.skipped_empty_rows = 2;
  AnswerImportDialog dlg("/tmp/答案.csv", s);
  EXPECT_EQ(dlg.windowTitle(), QString("导入答案"));
  QTableWidget* t = dlg.Columns();
  // Name, number, two items and one unknown column make five rows. The missing item 001-003 has no
  // column and appears among the warnings instead. The assertion also protects the loop below,
  // because item() returns null for an absent row.
  ASSERT_EQ(t->rowCount(), 5);
  const QStringList want[] = {{"A", "姓名", "姓名"},  {"B", "1-1", "001-001"}, {"C", "准考证号", "考号"},
                              {"D", "1-2", "001-002"}, {"AB", "备注", "(未知, 不导入)"}};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t->item(r, c)->text(), want[r][c]) << r << "," << c;
  EXPECT_TRUE(dlg.Counts()->text().contains("40"));
  EXPECT_TRUE(dlg.Counts()->text().contains("跳过空行: 2"));
  EXPECT_TRUE(dlg.Warnings()->text().contains("试题 001-003 没有对应的列"));
  auto* box = dlg.findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->button(QDialogButtonBox::Ok)->text(), QString("确定"));
  EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), QString("取消"));
  dlg.show();
  box->button(QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Nested guards must keep one wait cursor until the outermost one ends. The cursor is checked on
// the application itself and also through the changes reported to the scripted services.
TEST(QtUiServicesTest, WaitCursorFollowsTheBusyCounter) {
  testing::ScriptedUi scripted;
  StartupOptions options;
  options.delete_scripts = false;
  DesktopApp app(options, &scripted);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    BusyGuard outer;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      BusyGuard inner;
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // One entry for each change of the counter: outer begins, inner begins, inner ends with the
  // outer still busy, outer ends. Only the last reports false.
  EXPECT_EQ(scripted.wait_cursor_changes, (std::vector<bool>{true, true, true, false}));
}

TEST(QtUiServicesTest, ClipboardIsTheSystemClipboard) {
  QtUiServices ui;
  // Tabs and CRLF line ends separate the cells of a copied grid, so they have to reach the system
  // clipboard unchanged.
  ui.SetClipboardText("A\tB\r\nC\tD\r\n");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("A\tB\r\nC\tD\r\n"));
  // Text another program put there is what a paste reads.
  QGuiApplication::clipboard()->setText(QStringLiteral("第一\t第二\n"));
  EXPECT_EQ(ui.ClipboardText(), "第一\t第二\n");
}

TEST(QtUiServicesTest, SettingsAreKeptUnderVornsOwnName) {
  // Must run before the QSettings object is made, because its default constructor takes the
  // organization and application names set on the application at that moment.
  SetApplicationIdentity();
  const QSettings settings;
  EXPECT_EQ(settings.organizationName(), QString("Vorn"));
  EXPECT_EQ(settings.applicationName(), QString("Vorn"));
  // On Linux the file is ~/.config/Vorn/Vorn.conf.
  EXPECT_TRUE(settings.fileName().endsWith(QStringLiteral("/Vorn/Vorn.conf"))) << settings.fileName().toStdString();
}

}  // namespace
}  // namespace vorn
