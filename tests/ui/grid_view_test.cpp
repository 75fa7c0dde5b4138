// The grid widget over the core table: what it shows, how edits reach the page's check, the
// frozen header parts, selection kept in the table, the grid's clipboard keys, and a table at
// the format's limits.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <cstdio>

#include "pages/page.h"
#include "pages/page_framework.h"
#include "support/scripted_ui.h"
#include "ui/grid_view.h"

namespace vorn {
namespace {

// A page that refuses any text containing 'x' and can grow its table from inside a check.
class CheckingPage : public Page {
 public:
  explicit CheckingPage(PageFramework& fw) : Page(fw, kPageGrading) {}
  bool OnEndEdit(GridTable& grid, int row, int col, const std::string& old_text) override {
    checks.push_back({row, col});
    if (grid.GetItemText(row, col).find('x') != std::string::npos) return false;
    if (grow_on_edit) {
      grid.InsertRow("new");
    }
    return true;
  }
  std::vector<std::pair<int, int>> checks;
  bool grow_on_edit = false;
};

class GridViewTest : public ::testing::Test {
 protected:
  GridViewTest() : fw(ui), page(fw) {
    table.SetColumnCount(5);
    table.SetRowCount(30);
    table.SetFixedRowCount(2);
    table.SetFixedColumnCount(1);
    table.GetDefaultCell().background = kLightYellow;
    for (int r = 0; r < 30; ++r) {
      for (int c = 0; c < 5; ++c) table.SetItemText(r, c, std::to_string(r) + "-" + std::to_string(c));
    }
  }

  void Show(GridView& view, QSize size = QSize(400, 300)) {
    view.resize(size);
    view.show();
    QApplication::processEvents();
    view.Model()->Flush();
  }

  QModelIndex At(GridView& v, int r, int c) { return v.Model()->index(r, c); }

  testing::ScriptedUi ui;
  PageFramework fw;
  CheckingPage page;
  GridTable table;
};

TEST_F(GridViewTest, ShowsTextColoursFormatsAndEditability) {
  table.SetItemBkColour(3, 2, kRed);
  table.SetItemFgColour(3, 2, kWhite);
  table.SetItemFormat(4, 2, TextFormat::kRight | TextFormat::kVCenter | TextFormat::kSingleLine);
  table.SetItemFormat(5, 2, TextFormat::kLeft | TextFormat::kWordWrap);
  table.SetItemState(6, 2, kStateReadOnly);
  GridView view(table, &page, ui);
  GridModel* m = view.Model();
  EXPECT_EQ(m->rowCount(), 30);
  EXPECT_EQ(m->columnCount(), 5);
  EXPECT_EQ(m->data(At(view, 7, 3)).toString(), QString("7-3"));

  // Own colours win; ordinary cells take the default cell's light yellow; headers keep theirs.
  EXPECT_EQ(m->data(At(view, 3, 2), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
  EXPECT_EQ(m->data(At(view, 3, 2), Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 255, 255));
  EXPECT_EQ(m->data(At(view, 4, 2), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 255, 224));
  EXPECT_FALSE(m->data(At(view, 0, 2), Qt::BackgroundRole).isValid());
  EXPECT_FALSE(m->data(At(view, 4, 0), Qt::BackgroundRole).isValid());

  const auto align = [&](int r, int c) {
    return m->data(At(view, r, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
  };
  EXPECT_EQ(align(4, 2), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(align(5, 2), Qt::AlignLeft | Qt::AlignTop);
  EXPECT_EQ(align(7, 2), Qt::AlignHCenter | Qt::AlignVCenter);
  EXPECT_TRUE(m->data(At(view, 5, 2), GridModel::kWrapRole).toBool());
  EXPECT_FALSE(m->data(At(view, 4, 2), GridModel::kWrapRole).toBool());

  EXPECT_TRUE(m->flags(At(view, 7, 3)) & Qt::ItemIsEditable);
  EXPECT_FALSE(m->flags(At(view, 1, 3)) & Qt::ItemIsEditable);   // fixed row
  EXPECT_FALSE(m->flags(At(view, 7, 0)) & Qt::ItemIsEditable);   // fixed column
  EXPECT_FALSE(m->flags(At(view, 1, 3)) & Qt::ItemIsSelectable);
  EXPECT_FALSE(m->flags(At(view, 6, 2)) & Qt::ItemIsEditable);   // read-only state
  EXPECT_TRUE(m->flags(At(view, 6, 2)) & Qt::ItemIsSelectable);
  table.SetEditable(false);
  EXPECT_FALSE(m->flags(At(view, 7, 3)) & Qt::ItemIsEditable);
}

TEST_F(GridViewTest, EditsGoThroughThePagesCheckAndRefusalRestores) {
  GridView view(table, &page, ui);
  GridModel* m = view.Model();
  EXPECT_TRUE(m->setData(At(view, 5, 2), "abc"));
  EXPECT_EQ(table.GetItemText(5, 2), "abc");
  ASSERT_EQ(page.checks.size(), 1u);
  EXPECT_EQ(page.checks[0], std::make_pair(5, 2));

  EXPECT_FALSE(m->setData(At(view, 5, 2), "bad x"));
  EXPECT_EQ(table.GetItemText(5, 2), "abc");
  EXPECT_EQ(ui.beeps, 1);

  // An unchanged text is no edit; fixed and read-only cells take nothing.
  EXPECT_TRUE(m->setData(At(view, 5, 2), "abc"));
  EXPECT_EQ(page.checks.size(), 2u);
  EXPECT_FALSE(m->setData(At(view, 0, 2), "head"));
  EXPECT_EQ(table.GetItemText(0, 2), "0-2");
}

TEST_F(GridViewTest, TypingIntoACellEndsInTheCheck) {
  GridView view(table, &page, ui);
  Show(view);
  view.setFocus();
  const QModelIndex cell = At(view, 4, 2);
  view.setCurrentIndex(cell);
  QTest::keyClick(&view, Qt::Key_Z);
  ASSERT_TRUE(view.HasOpenEditor());
  QWidget* editor = view.indexWidget(cell);
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "z");
  view.CommitEdit();
  EXPECT_FALSE(view.HasOpenEditor());
  EXPECT_EQ(table.GetItemText(4, 2), "zz");

  // Enter ends the edit; the page refuses and the old text comes back with a beep.
  const QModelIndex other = At(view, 4, 3);
  view.setCurrentIndex(other);
  QTest::keyClick(&view, Qt::Key_X);
  editor = view.indexWidget(other);
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "1");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits on the next turn
  EXPECT_FALSE(view.HasOpenEditor());
  EXPECT_EQ(table.GetItemText(4, 3), "4-3");
  EXPECT_EQ(ui.beeps, 1);
}

TEST_F(GridViewTest, ACheckThatReshapesTheTableIsShownAfterTheEdit) {
  page.grow_on_edit = true;
  GridView view(table, &page, ui);
  Show(view);
  EXPECT_TRUE(view.Model()->setData(At(view, 10, 1), "grow"));
  EXPECT_EQ(table.GetRowCount(), 31);
  view.Model()->Flush();
  EXPECT_EQ(view.Model()->rowCount(), 31);
  EXPECT_EQ(view.Model()->data(At(view, 30, 0)).toString(), QString("new"));
}

TEST_F(GridViewTest, FixedRowsAndColumnsStayWhileTheRestScrolls) {
  GridView view(table, &page, ui);
  Show(view, QSize(150, 160));
  ASSERT_GT(view.FrozenHeight(), 0);
  ASSERT_GT(view.FrozenWidth(), 0);
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
  QApplication::processEvents();

  // Whatever sits under the top-left corner of the viewport after scrolling is the header
  // corner cell (0, 0), drawn by an overlay; the main view there holds a scrolled-away row.
  const QPoint inside = view.viewport()->geometry().topLeft() + QPoint(3, 3);
  auto* overlay = qobject_cast<QTableView*>(view.childAt(inside));
  QWidget* hit = view.childAt(inside);
  while (hit && !qobject_cast<QTableView*>(hit)) hit = hit->parentWidget();
  overlay = qobject_cast<QTableView*>(hit);
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(overlay, &view);
  const QModelIndex shown = overlay->indexAt(overlay->viewport()->mapFrom(&view, inside));
  EXPECT_EQ(shown.row(), 0);
  EXPECT_EQ(shown.column(), 0);
  EXPECT_GT(view.indexAt(view.viewport()->mapFrom(&view, inside)).row(), 2);

  // Right of the corner: header row 0 of the column the main view has scrolled there.
  const QPoint top_part = inside + QPoint(view.FrozenWidth() + 5, 0);
  hit = view.childAt(top_part);
  while (hit && !qobject_cast<QTableView*>(hit)) hit = hit->parentWidget();
  auto* top = qobject_cast<QTableView*>(hit);
  ASSERT_NE(top, nullptr);
  ASSERT_NE(top, &view);
  const QModelIndex header = top->indexAt(top->viewport()->mapFrom(&view, top_part));
  const QModelIndex below = view.indexAt(view.viewport()->mapFrom(&view, top_part));
  EXPECT_EQ(header.row(), 0);
  EXPECT_GT(below.row(), 2);
  EXPECT_EQ(header.column(), below.column());
  EXPECT_GT(view.horizontalScrollBar()->value(), 0);
}

// The answer table's way: the examination-number column is frozen but not fixed, so it stays
// at the left while the items scroll, and a number typed there still goes through the check.
TEST_F(GridViewTest, AFrozenColumnStaysInPlaceAndTakesEdits) {
  table.SetFixedColumnCount(0);
  table.SetFrozenColumnCount(1);
  table.SetColumnCount(40);
  GridView view(table, &page, ui);
  Show(view, QSize(260, 200));
  ASSERT_GT(view.FrozenWidth(), 0);
  EXPECT_FALSE(view.Model()->data(At(view, 5, 0), GridModel::kFixedRole).toBool());
  view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
  QApplication::processEvents();
  const int scrolled = view.horizontalScrollBar()->value();
  ASSERT_GT(scrolled, 0);

  // At the left edge, below the header rows: the overlay shows column 0, the main view under
  // it a column scrolled there.
  const QPoint left = view.viewport()->geometry().topLeft() + QPoint(3, view.FrozenHeight() + 3);
  QWidget* hit = view.childAt(left);
  while (hit && !qobject_cast<QTableView*>(hit)) hit = hit->parentWidget();
  auto* overlay = qobject_cast<QTableView*>(hit);
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(overlay, &view);
  const QPoint in_overlay = overlay->viewport()->mapFrom(&view, left);
  const QModelIndex shown = overlay->indexAt(in_overlay);
  EXPECT_EQ(shown.column(), 0);
  EXPECT_GE(shown.row(), 2);
  EXPECT_GT(view.indexAt(view.viewport()->mapFrom(&view, left)).column(), 0);

  // A click selects the cell itself (not its row); typing opens the editor where the cell is
  // seen, and the columns stay scrolled.
  QTest::mouseClick(overlay->viewport(), Qt::LeftButton, Qt::NoModifier, in_overlay);
  EXPECT_EQ(view.currentIndex(), At(view, shown.row(), 0));
  EXPECT_EQ(table.GetSelectedCellRange().max_col, 0);
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_9);
  QWidget* editor = view.OpenEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(overlay->isAncestorOf(editor));
  EXPECT_EQ(view.indexWidget(view.currentIndex()), nullptr);
  QTest::keyClicks(editor, "01");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(view.HasOpenEditor());
  EXPECT_EQ(table.GetItemText(shown.row(), 0), "901");
  EXPECT_EQ(page.checks.back(), std::make_pair(shown.row(), 0));
  EXPECT_EQ(view.horizontalScrollBar()->value(), scrolled);
  EXPECT_TRUE(view.hasFocus());

  // A refused text comes back, as in the main view; an editor the window commits ends too.
  QTest::keyClick(&view, Qt::Key_X);
  ASSERT_NE(view.OpenEditor(), nullptr);
  view.CommitEdit();
  EXPECT_FALSE(view.HasOpenEditor());
  EXPECT_EQ(table.GetItemText(shown.row(), 0), "901");

  // Going to a frozen cell from the keyboard moves nothing; leaving it scrolls as usual.
  view.setCurrentIndex(At(view, 20, 39));
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(view.currentIndex().column(), 0);
  const int h = view.horizontalScrollBar()->value();
  view.scrollTo(At(view, 20, 0));
  EXPECT_EQ(view.horizontalScrollBar()->value(), h);
  QTest::mouseDClick(overlay->viewport(), Qt::LeftButton, Qt::NoModifier,
                     overlay->visualRect(At(view, shown.row() + 1, 0)).center());
  EXPECT_NE(view.OpenEditor(), nullptr);
  view.CommitEdit();

  // Students are chosen for 删除行 down the number column: Shift+click and a drag both make a
  // block, and a drag carries it into the scrolled items.
  const int r = shown.row();
  QTest::mouseClick(overlay->viewport(), Qt::LeftButton, Qt::NoModifier, overlay->visualRect(At(view, r, 0)).center());
  QTest::mouseClick(overlay->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                    overlay->visualRect(At(view, r + 2, 0)).center());
  EXPECT_EQ(table.GetSelectedCellRange().min_row, r);
  EXPECT_EQ(table.GetSelectedCellRange().max_row, r + 2);
  EXPECT_EQ(table.GetSelectedCellRange().max_col, 0);
  QTest::mousePress(overlay->viewport(), Qt::LeftButton, Qt::NoModifier, overlay->visualRect(At(view, r + 1, 0)).center());
  const QPoint into_items = overlay->viewport()->mapFromGlobal(
      view.viewport()->mapToGlobal(view.visualRect(At(view, r + 3, 39)).center()));
  QMouseEvent drag(QEvent::MouseMove, into_items, overlay->viewport()->mapToGlobal(into_items), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(overlay->viewport(), &drag);
  QTest::mouseRelease(overlay->viewport(), Qt::LeftButton, Qt::NoModifier, into_items);
  EXPECT_EQ(table.GetSelectedCellRange().min_row, r + 1);
  EXPECT_EQ(table.GetSelectedCellRange().max_row, r + 3);
  EXPECT_EQ(table.GetSelectedCellRange().max_col, 39);
  EXPECT_EQ(table.GetSelectedCellRange().min_col, 0);
}

// The entry form's way: the 考号 row is frozen below the header row, so it stays on top of a
// long list of items; it is typed into where it is seen, and Enter goes on to the first item.
TEST_F(GridViewTest, AFrozenRowStaysOnTopAndEnterGoesOnBelowIt) {
  table.SetFixedRowCount(1);
  table.SetFixedColumnCount(3);
  table.SetFrozenRowCount(2);
  table.SetRowCount(120);
  GridView view(table, &page, ui);
  view.SetEnterMovesDown(true);
  Show(view, QSize(400, 200));
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  QApplication::processEvents();
  const QPoint below_header = view.viewport()->geometry().topLeft() +
                              QPoint(view.FrozenWidth() + 5, view.rowHeight(0) + 3);
  QWidget* hit = view.childAt(below_header);
  while (hit && !qobject_cast<QTableView*>(hit)) hit = hit->parentWidget();
  auto* top = qobject_cast<QTableView*>(hit);
  ASSERT_NE(top, nullptr);
  ASSERT_NE(top, &view);
  EXPECT_EQ(top->indexAt(top->viewport()->mapFrom(&view, below_header)).row(), 1);
  EXPECT_GT(view.indexAt(view.viewport()->mapFrom(&view, below_header)).row(), 50);

  view.setFocus();
  view.setCurrentIndex(At(view, 1, 3));
  QTest::keyClick(&view, Qt::Key_4);
  QWidget* editor = view.OpenEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(top->isAncestorOf(editor));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(table.GetItemText(1, 3), "4");
  EXPECT_EQ(view.currentIndex(), At(view, 2, 3));
  // The first item is brought out from under the frozen rows.
  EXPECT_GE(view.visualRect(At(view, 2, 3)).top(), view.FrozenHeight());
  EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(At(view, 2, 3)).center()));
}

TEST_F(GridViewTest, KeyboardCursorNeverLandsOnAHeaderCell) {
  GridView view(table, &page, ui);
  Show(view);
  view.setFocus();
  view.setCurrentIndex(At(view, 2, 1));
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.currentIndex().row(), 2);
  QTest::keyClick(&view, Qt::Key_Left);
  EXPECT_EQ(view.currentIndex().column(), 1);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.currentIndex().row(), 3);
}

TEST_F(GridViewTest, SelectionAndFocusLiveInTheTable) {
  GridView view(table, &page, ui);
  Show(view);
  view.selectionModel()->setCurrentIndex(At(view, 5, 2), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(table.GetFocusCell(), (CellId{5, 2}));
  // Two separate cells: the table keeps the block from the first to the last.
  view.selectionModel()->select(At(view, 9, 3), QItemSelectionModel::Select);
  CellRange r = table.GetSelectedCellRange();
  EXPECT_EQ(r.min_row, 5);
  EXPECT_EQ(r.max_row, 9);
  EXPECT_EQ(r.min_col, 2);
  EXPECT_EQ(r.max_col, 3);

  // And back: the page moves the focus and clears the selection.
  table.SetFocusCell(2, 1);
  table.ClearSelection();
  view.Model()->Flush();
  EXPECT_EQ(view.currentIndex(), At(view, 2, 1));
  EXPECT_FALSE(view.selectionModel()->hasSelection());
  table.SetSelectedRange({3, 1, 4, 2});
  view.Model()->Flush();
  EXPECT_TRUE(view.selectionModel()->isSelected(At(view, 4, 2)));
  EXPECT_FALSE(view.selectionModel()->isSelected(At(view, 5, 2)));
}

TEST_F(GridViewTest, ClipboardKeysCopyAndPasteTabSeparatedBlocks) {
  GridView view(table, &page, ui);
  Show(view);
  view.setFocus();
  view.selectionModel()->select(QItemSelection(At(view, 2, 1), At(view, 3, 2)),
                                QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ui.clipboard, "2-1\t2-2\r\n3-1\t3-2\r\n");

  // A block pasted from a spreadsheet: every cell passes the page's check; the refused one
  // keeps its text and beeps.
  ui.clipboard = "A\tB\nC\tx\n";
  view.selectionModel()->setCurrentIndex(At(view, 10, 1), QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(table.GetItemText(10, 1), "A");
  EXPECT_EQ(table.GetItemText(10, 2), "B");
  EXPECT_EQ(table.GetItemText(11, 1), "C");
  EXPECT_EQ(table.GetItemText(11, 2), "11-2");
  EXPECT_EQ(ui.beeps, 1);

  QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(ui.clipboard, "A\r\n");
  EXPECT_EQ(table.GetItemText(10, 1), "");
}

TEST_F(GridViewTest, GridsWithoutClipboardEditingOnlyCopy) {
  struct Case {
    const char* name;
    bool clipboard_editing;
    bool editable;
  };
  for (const Case& c : {Case{"setup page grid", false, true}, Case{"statistics grid", true, false}}) {
    SCOPED_TRACE(c.name);
    table.SetEditable(c.editable);
    GridView view(table, &page, ui);
    view.SetClipboardEditing(c.clipboard_editing);
    Show(view);
    view.setFocus();
    view.selectionModel()->setCurrentIndex(At(view, 6, 1), QItemSelectionModel::ClearAndSelect);
    ui.clipboard = "P";
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(table.GetItemText(6, 1), "6-1");
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(table.GetItemText(6, 1), "6-1");
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(table.GetItemText(6, 1), "6-1");
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ui.clipboard, "6-1\r\n");
  }
}

TEST_F(GridViewTest, ManyCellChangesArriveAsOneRepaint) {
  GridView view(table, &page, ui);
  Show(view);
  int signals_seen = 0;
  QObject::connect(view.Model(), &QAbstractItemModel::dataChanged, [&] { ++signals_seen; });
  for (int r = 2; r < 30; ++r) table.SetItemText(r, 3, "v");
  EXPECT_EQ(signals_seen, 0);
  view.Model()->Flush();
  EXPECT_EQ(signals_seen, 1);
  EXPECT_EQ(view.Model()->data(At(view, 29, 3)).toString(), QString("v"));
}

// An .xlsx exam brings up to 1,048,575 students: the grid scrolls to the last one and edits
// it as it does at the .xls limit.
TEST(GridViewLimits, AnswerTableOfAMillionStudents) {
  constexpr int kRows = 4 + 1048575;
  testing::ScriptedUi ui;
  PageFramework fw(ui);
  CheckingPage page(fw);
  GridTable big;
  QElapsedTimer clock;
  clock.start();
  big.BeginUpdate();
  big.SetColumnCount(6);
  big.SetRowCount(kRows);
  big.SetFixedRowCount(4);
  big.SetFrozenColumnCount(1);  // the examination numbers stay at the left, as on 判分环节
  for (int r = 4; r < kRows; ++r) {
    big.SetItemText(r, 0, std::to_string(1000000 + r));
    for (int c = 1; c < 6; ++c) big.SetItemText(r, c, (c % 2) ? "BD" : "7.5");
  }
  big.EndUpdate();
  const qint64 fill_ms = clock.restart();

  GridView view(big, &page, ui);
  view.resize(1000, 700);
  view.show();
  QApplication::processEvents();
  const qint64 show_ms = clock.restart();
  QScrollBar* vs = view.verticalScrollBar();
  for (int i = 1; i <= 20; ++i) {
    vs->setValue(vs->maximum() * i / 20);
    view.viewport()->repaint();
  }
  const qint64 scroll_ms = clock.restart();

  const QModelIndex last = view.Model()->index(kRows - 1, 5);
  view.scrollTo(last);
  view.setCurrentIndex(last);
  EXPECT_TRUE(view.visualRect(last).intersects(view.viewport()->rect()));
  EXPECT_EQ(view.Model()->data(view.Model()->index(kRows - 1, 0)).toString(),
            QString::fromStdString(std::to_string(1000000 + kRows - 1)));
  EXPECT_TRUE(view.Model()->setData(last, "END"));
  view.Model()->Flush();
  view.viewport()->repaint();
  const qint64 edit_ms = clock.restart();
  EXPECT_EQ(big.GetItemText(kRows - 1, 5), "END");
  std::printf("[ 1048579x6 ] fill %lld ms, show %lld ms, 20 scroll repaints %lld ms, edit %lld ms\n",
              static_cast<long long>(fill_ms), static_cast<long long>(show_ms),
              static_cast<long long>(scroll_ms), static_cast<long long>(edit_ms));
}

TEST(GridViewLimits, AnswerTableOf65535RowsBy256Columns) {
  testing::ScriptedUi ui;
  PageFramework fw(ui);
  CheckingPage page(fw);
  GridTable big;
  QElapsedTimer clock;
  clock.start();
  big.BeginUpdate();
  big.SetColumnCount(256);
  big.SetRowCount(65535);
  big.SetFixedRowCount(4);
  for (int r = 4; r < 65535; ++r) {
    big.SetItemText(r, 0, std::to_string(100000 + r));
    for (int c = 1; c < 256; ++c) big.SetItemText(r, c, (c % 2) ? "ABCD" : "7.5");
  }
  big.EndUpdate();
  const qint64 fill_ms = clock.restart();

  GridView view(big, &page, ui);
  view.resize(1000, 700);
  view.show();
  QApplication::processEvents();
  const qint64 show_ms = clock.restart();

  // Scroll through the whole table in steps and repaint each time.
  QScrollBar* vs = view.verticalScrollBar();
  QScrollBar* hs = view.horizontalScrollBar();
  for (int i = 1; i <= 20; ++i) {
    vs->setValue(vs->maximum() * i / 20);
    hs->setValue(hs->maximum() * i / 20);
    view.viewport()->repaint();
  }
  const qint64 scroll_ms = clock.restart();

  const QModelIndex last = view.Model()->index(65534, 255);
  view.scrollTo(last);
  view.setCurrentIndex(last);
  EXPECT_TRUE(view.visualRect(last).intersects(view.viewport()->rect()));
  EXPECT_TRUE(view.Model()->setData(last, "END"));
  view.Model()->Flush();
  view.viewport()->repaint();
  const qint64 edit_ms = clock.restart();
  view.AutoSizeColumns();
  const qint64 autosize_ms = clock.restart();
  EXPECT_EQ(big.GetItemText(65534, 255), "END");
  EXPECT_EQ(view.Model()->data(last).toString(), QString("END"));

  // Select everything and copy the corner through the table's selection.
  big.SetSelectedRange({65533, 254, 65534, 255});
  view.Model()->Flush();
  EXPECT_TRUE(view.selectionModel()->isSelected(last));
  std::printf(
      "[ 65535x256 ] fill %lld ms, show %lld ms, 20 scroll repaints %lld ms, edit %lld ms, "
      "column auto-size %lld ms\n",
      static_cast<long long>(fill_ms), static_cast<long long>(show_ms),
      static_cast<long long>(scroll_ms), static_cast<long long>(edit_ms),
      static_cast<long long>(autosize_ms));
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST(GridViewLimits, RowsAppendedOneByOneWhileShown) {
  testing::ScriptedUi ui;
  PageFramework fw(ui);
  CheckingPage page(fw);
  GridTable table;
  table.SetColumnCount(7);
  table.SetRowCount(1);
  table.SetFixedRowCount(1);
  GridView view(table, &page, ui);
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 20000; ++i) {
    const int r = table.InsertRow(std::to_string(i));
    table.SetItemText(r, 5, "88.50");
  }
  const qint64 append_ms = clock.restart();
  QApplication::processEvents();
  view.Model()->Flush();
  EXPECT_EQ(view.Model()->rowCount(), 20001);
  EXPECT_EQ(view.Model()->data(view.Model()->index(20000, 0)).toString(), QString("19999"));
  std::printf("[ 20000 rows appended one by one ] %lld ms, then shown in %lld ms\n",
              static_cast<long long>(append_ms), static_cast<long long>(clock.elapsed()));
}

}  // namespace
}  // namespace vorn
