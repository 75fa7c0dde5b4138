#include "common/grid_table.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(CompactText, ShortAndLongTextsSurviveCopiesAndMoves) {
  for (std::string s : {std::string(), std::string("A"), std::string("1234567"),
                        std::string("12345678"), std::string(300, 'x'), std::string("考试题目")}) {
    CompactText a(s);
    CompactText b(a);
    CompactText c(std::move(b));
    EXPECT_EQ(a.View(), s);
    EXPECT_EQ(c.View(), s);
    CompactText d;
    d = c;
    EXPECT_EQ(d.View(), s);
    d.Assign("q");
    EXPECT_EQ(d.View(), "q");
  }
  static_assert(sizeof(CompactText) == 8);
}

TEST(GridTable, OutsideReadsAreEmptyAndWritesDoNothing) {
  GridTable g;
  g.SetRowCount(2);
  g.SetColumnCount(3);
  EXPECT_EQ(g.GetItemText(5, 0), "");
  EXPECT_EQ(g.GetItemText(-1, 0), "");
  EXPECT_FALSE(g.SetItemText(2, 0, "x"));
  EXPECT_FALSE(g.SetItemText(0, 3, "x"));
  EXPECT_EQ(g.GetItemData(9, 9), 0);
  EXPECT_EQ(g.GetItemBkColour(9, 9), kDefaultColour);
  EXPECT_TRUE(g.SetItemText(1, 2, "B"));
  EXPECT_EQ(g.GetItemText(1, 2), "B");
}

TEST(GridTable, RowsAndColumnsChangeAtTheEnd) {
  GridTable g;
  g.SetColumnCount(2);
  g.SetRowCount(3);
  g.SetItemText(0, 0, "a");
  g.SetItemText(2, 1, "c");
  g.SetRowCount(5);
  EXPECT_EQ(g.GetItemText(2, 1), "c");
  g.SetColumnCount(1);
  EXPECT_EQ(g.GetItemText(2, 1), "");
  g.SetColumnCount(2);
  EXPECT_EQ(g.GetItemText(2, 1), "") << "a regrown column starts empty";
  g.SetRowCount(-4);
  EXPECT_EQ(g.GetRowCount(), 0);
}

TEST(GridTable, InsertAndDeleteRowsKeepTheirNeighbours) {
  GridTable g;
  g.SetColumnCount(2);
  g.SetFixedRowCount(1);  // a fixed row count above the row count adds the rows
  ASSERT_EQ(g.GetRowCount(), 1);
  g.SetItemText(0, 0, "h");
  EXPECT_EQ(g.InsertRow("r1"), 1);
  EXPECT_EQ(g.InsertRow("r3", 9), 2) << "a position past the end appends";
  EXPECT_EQ(g.InsertRow("r2", 2), 2);
  ASSERT_EQ(g.GetRowCount(), 4);
  GridTable no_columns;
  EXPECT_EQ(no_columns.InsertRow("x"), -1);
  EXPECT_EQ(g.GetItemText(2, 0), "r2");
  EXPECT_EQ(g.GetItemText(3, 0), "r3");
  g.SetItemBkColour(3, 1, kDarkRed);
  EXPECT_TRUE(g.DeleteRow(2));
  EXPECT_EQ(g.GetItemText(2, 0), "r3");
  EXPECT_EQ(g.GetItemBkColour(2, 1), kDarkRed) << "attributes move with their row";
  g.InsertRow("x");
  g.InsertRow("y");
  EXPECT_TRUE(g.DeleteRows(2, 3));
  EXPECT_EQ(g.GetRowCount(), 3);
  EXPECT_EQ(g.GetItemText(2, 0), "y");
  EXPECT_FALSE(g.DeleteRows(2, 9));
  g.DeleteNonFixedRows();
  EXPECT_EQ(g.GetRowCount(), 1);
  EXPECT_EQ(g.GetItemText(0, 0), "h");
}

TEST(GridTable, InsertAndDeleteColumns) {
  GridTable g;
  g.SetRowCount(2);
  g.SetColumnCount(1);
  g.SetItemText(1, 0, "k");
  EXPECT_EQ(g.InsertColumn("b"), 1);
  EXPECT_EQ(g.InsertColumn("a", kFormatLeft, 1), 1);
  EXPECT_EQ(g.GetItemText(0, 1), "a");
  EXPECT_EQ(g.GetItemText(0, 2), "b");
  EXPECT_EQ(g.GetItemFormat(0, 1), kFormatLeft);
  EXPECT_TRUE(g.DeleteColumn(1));
  EXPECT_EQ(g.GetItemText(0, 1), "b");
  EXPECT_EQ(g.GetItemText(1, 0), "k");
  EXPECT_FALSE(g.DeleteColumn(5));
}

TEST(GridTable, AttributesAreSharedNotCopiedPerCell) {
  GridTable g;
  g.SetColumnCount(256);
  g.SetRowCount(1000);
  for (int r = 0; r < 1000; ++r)
    for (int c = 0; c < 256; ++c) g.SetItemText(r, c, "AB");
  std::size_t plain = g.ApproximateBytes();
  for (int r = 0; r < 1000; ++r) g.SetItemFgColour(r, 5, kDarkRed);
  EXPECT_EQ(g.GetItemFgColour(999, 5), kDarkRed);
  EXPECT_EQ(g.GetItemFgColour(999, 6), kDefaultColour);
  EXPECT_LT(g.ApproximateBytes() - plain, 1000u * 256u * 5u) << "one index per cell of a marked row, no full attribute copies";
  g.SetCellAttributes(3, 3, "Z", kRed, kWhite, kFormatLeft);
  EXPECT_EQ(g.GetItemText(3, 3), "Z");
  EXPECT_EQ(g.GetItemBkColour(3, 3), kRed);
  EXPECT_EQ(g.GetItemFgColour(3, 3), kWhite);
  EXPECT_EQ(g.GetItemFormat(3, 3), kFormatLeft);
}

TEST(GridTable, FixedAndReadOnlyCellsAreNotEditable) {
  GridTable g;
  g.SetRowCount(3);
  g.SetColumnCount(3);
  g.SetFixedRowCount(1);
  g.SetFixedColumnCount(1);
  EXPECT_FALSE(g.IsCellEditable(0, 1));
  EXPECT_FALSE(g.IsCellEditable(1, 0));
  EXPECT_TRUE(g.IsCellEditable(1, 1));
  g.SetItemState(1, 1, kStateReadOnly);
  EXPECT_FALSE(g.IsCellEditable(1, 1));
  g.SetEditable(false);
  EXPECT_FALSE(g.IsCellEditable(2, 2));
}

TEST(GridTable, RangeAsTsvJoinsCellsWithTabsAndLines) {
  GridTable g;
  g.SetRowCount(2);
  g.SetColumnCount(2);
  g.SetItemText(0, 0, "A");
  g.SetItemText(0, 1, "B");
  g.SetItemText(1, 1, "7.5");
  std::string tsv = g.RangeAsTsv({0, 0, 1, 1});
  EXPECT_TRUE(tsv == "A\tB\r\n\t7.5\r\n" || tsv == "A\tB\n\t7.5\n" || tsv == "A\tB\r\n\t7.5" ||
              tsv == "A\tB\n\t7.5")
      << tsv;
}

class CountingObserver : public GridObserver {
 public:
  void OnCellsChanged(int, int, int, int) override { ++cells; }
  void OnShapeChanged() override { ++shapes; }
  int cells = 0, shapes = 0;
};

TEST(GridTable, BatchedUpdatesNotifyTheShapeOnce) {
  GridTable g;
  CountingObserver o;
  g.AddObserver(&o);
  g.SetColumnCount(2);
  g.BeginUpdate();
  for (int i = 0; i < 100; ++i) g.InsertRow("r");
  g.EndUpdate();
  EXPECT_EQ(o.shapes, 2);  // the column count, then one for the whole batch
  g.SetItemText(3, 1, "x");
  EXPECT_GE(o.cells, 1);
  g.RemoveObserver(&o);
}

}  // namespace
}  // namespace vorn
