/*
 * Exercises a table of cells and the eight-byte text value its cells hold, through their public
 * calls. A short text lives inside the value itself, while a longer one sits in counted storage
 * that copies share. Attributes live in a palette per table: a row keeps no indices while its
 * cells are default, one index per cell, or two indices chosen by whether a cell has text. Changes
 * reach observers as cell or shape notices, which a batch holds back, and text changes also move a
 * revision number. Each test builds its own tables, so the tests can run in any order.
 */
#include "common/grid_table.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>

#include <memory>
#include <span>
#include <thread>
#include <string>
#include <vector>

namespace vorn {
namespace {

TEST(CompactText, ShortAndLongTextsSurviveCopiesAndMoves) {
  // The lengths stand on both sides of the inline limit: seven bytes still fit in the value, eight
  // go to the heap. The Chinese sample has four characters but twelve bytes in UTF-8, so it is a
  // long text too.
  for (std::string s : {std::string(), std::string("A"), std::string("1234567"),
                        std::string("12345678"), std::string(300, 'x'), std::string("考试题目")}) {
    CompactText a(s);
    CompactText b(a);
    // From here b is moved from, so only a and c are read.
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

// Follows one count through its life: three holders after the copy and the assignment, two once b
// takes another text, one once a is destroyed. The storage must outlive a, its first holder,
// because c still reads from it.
TEST(CompactText, CopiesOfALongTextShareOneStorageUntilTheLastGoes) {
  const std::string answer = "一个很长的主观题答案";
  auto a = std::make_unique<CompactText>(answer);
  EXPECT_EQ(a->ShareCount(), 1u);
  CompactText b(*a);
  CompactText c;
  c = b;
  // Comparing the addresses, not the characters, is what proves sharing; equal characters would
  // also pass with separate copies.
  EXPECT_EQ(a->View().data(), b.View().data()) << "a copy keeps no text of its own";
  EXPECT_EQ(a->ShareCount(), 3u);
  // Changing one copy leaves the others; dropping the first leaves the text to the rest.
  b.Assign("B");
  EXPECT_EQ(c.ShareCount(), 2u);
  a.reset();
  EXPECT_EQ(c.View(), answer);
  EXPECT_EQ(c.ShareCount(), 1u);
  // A text assigned from its own storage is read before that storage goes.
  c.Assign(c.View().substr(3));
  // Three bytes are one Chinese character in UTF-8, so the cut falls between characters. The
  // argument was a view into c's own storage, so releasing that storage before copying would have
  // read freed memory.
  EXPECT_EQ(c.View(), answer.substr(3));
  // A short text has no storage to count, so its count is 0 and not 1.
  EXPECT_EQ(CompactText("short").ShareCount(), 0u);

  // Copies made and dropped on several threads at once keep the count right.
  const CompactText shared(std::string(40, 'x'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&shared] {
      // Each thread takes 2000 references at once, then replaces each copy with a fresh one, so
      // references are taken and dropped while the other threads do the same. A count that lost an
      // update would end at a number other than 1, or free the text too early.
      std::vector<CompactText> copies(2000, shared);
      for (CompactText& k : copies) k = CompactText(shared);
    });
  // The count is settled only when the threads have ended and their vectors are gone.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared.ShareCount(), 1u);
  EXPECT_EQ(shared.View(), std::string(40, 'x'));
}

TEST(GridTable, ARepeatedLongTextIsCountedOnce) {
  GridTable g;
  g.SetColumnCount(4);
  // The baseline is taken with the 1000 rows already there, so the cells' own bytes are in it and
  // the later difference shows what the texts add.
  const std::size_t empty = [&] {
    g.SetRowCount(1000);
    return g.ApproximateBytes();
  }();
  const CompactText answer(std::string(100, 'A'));
  for (int r = 0; r < 1000; ++r) {
    // The four cells are copies of one value and share its storage. A text kept per cell would add
    // 4000 times 100 bytes, 400,000 in all, against the 200 allowed below.
    std::vector<CompactText> row(4, answer);
    g.AssignRow(r, row);
  }
  // A thousand cells of one 100-byte answer: the cells' 8 bytes and the text once.
  EXPECT_LT(g.ApproximateBytes(), empty + 200);
  EXPECT_EQ(g.ItemTextView(999, 3), std::string(100, 'A'));
}

// With two rows and three columns, row 2 and column 3 are the first positions outside. Reads there
// give the value of an untouched cell and writes report false, so callers need no range check of
// their own.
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
  // Narrowing discards the cut cells for good. Were they only hidden, the old "c" would come back
  // when the column returns.
  g.SetColumnCount(1);
  EXPECT_EQ(g.GetItemText(2, 1), "");
  g.SetColumnCount(2);
  EXPECT_EQ(g.GetItemText(2, 1), "") << "a regrown column starts empty";
  // A negative count is taken as 0.
  g.SetRowCount(-4);
  EXPECT_EQ(g.GetRowCount(), 0);
}

// The positions below depend on the steps before them. After the inserts the rows are h, r1, r2,
// r3; deleting row 2 leaves h, r1, r3.
TEST(GridTable, InsertAndDeleteRowsKeepTheirNeighbours) {
  GridTable g;
  g.SetColumnCount(2);
  g.SetFixedRowCount(1);  // a fixed row count above the row count adds the rows
  ASSERT_EQ(g.GetRowCount(), 1);
  g.SetItemText(0, 0, "h");
  EXPECT_EQ(g.InsertRow("r1"), 1);
  // The result is the position the row really got: 9 was asked for with two rows present, so it
  // lands at 2.
  EXPECT_EQ(g.InsertRow("r3", 9), 2) << "a position past the end appends";
  EXPECT_EQ(g.InsertRow("r2", 2), 2);
  ASSERT_EQ(g.GetRowCount(), 4);
  GridTable no_columns;
  // With no columns there is no cell to take the text, so the insert fails with -1.
  EXPECT_EQ(no_columns.InsertRow("x"), -1);
  EXPECT_EQ(g.GetItemText(2, 0), "r2");
  EXPECT_EQ(g.GetItemText(3, 0), "r3");
  g.SetItemBkColour(3, 1, kDarkRed);
  EXPECT_TRUE(g.DeleteRow(2));
  EXPECT_EQ(g.GetItemText(2, 0), "r3");
  EXPECT_EQ(g.GetItemBkColour(2, 1), kDarkRed) << "attributes move with their row";
  g.InsertRow("x");
  g.InsertRow("y");
  // Both ends are included. The rows are h, r1, r3, x, y, and taking out 2 to 3 leaves y at row 2.
  EXPECT_TRUE(g.DeleteRows(2, 3));
  EXPECT_EQ(g.GetRowCount(), 3);
  EXPECT_EQ(g.GetItemText(2, 0), "y");
  // A span that runs past the last row is refused, not cut to fit.
  EXPECT_FALSE(g.DeleteRows(2, 9));
  g.DeleteNonFixedRows();
  EXPECT_EQ(g.GetRowCount(), 1);
  EXPECT_EQ(g.GetItemText(0, 0), "h");
}

// Row 0 is the empty header, so a to d stand at rows 1 to 4 and the long text goes into the row of
// b.
TEST(GridTable, ExtractedRowsGoBackWholeWithoutACopy) {
  GridTable g;
  g.SetColumnCount(3);
  g.SetFixedRowCount(1);
  for (const char* r : {"a", "b", "c", "d"}) g.InsertRow(r);
  g.SetItemText(2, 1, "a text longer than seven bytes");
  g.SetItemBkColour(3, 2, kDarkRed);
  // The address is kept to compare later. This needs a text above seven bytes, since a shorter one
  // lives in the cell and changes address with it.
  const char* heap = g.ItemTextView(2, 1).data();
  std::vector<GridRow> taken = g.ExtractRows(2, 3);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(g.GetRowCount(), 3);
  EXPECT_EQ(g.GetItemText(2, 0), "d");
  EXPECT_TRUE(g.ExtractRows(2, 9).empty()) << "a span past the end takes nothing";
  EXPECT_EQ(g.GetRowCount(), 3);
  // Three rows are left, so position 5 lies beyond the end. Unlike InsertRow, which appends then,
  // InsertRows refuses.
  EXPECT_FALSE(g.InsertRows(5, {}));

  // Taken after the extraction, so the change seen below comes from putting the rows back.
  const std::uint64_t revision = g.TextRevision();
  ASSERT_TRUE(g.InsertRows(2, std::move(taken)));
  EXPECT_NE(g.TextRevision(), revision);
  EXPECT_EQ(g.GetRowCount(), 5);
  EXPECT_EQ(g.GetItemText(2, 0), "b");
  EXPECT_EQ(g.GetItemText(3, 0), "c");
  EXPECT_EQ(g.GetItemText(4, 0), "d");
  EXPECT_EQ(g.ItemTextView(2, 1).data(), heap) << "the long text was moved, not copied";
  EXPECT_EQ(g.GetItemBkColour(3, 2), kDarkRed);

  // Rows put back into a table that has grown a column are filled to its width.
  std::vector<GridRow> one = g.ExtractRows(4, 4);
  g.SetColumnCount(4);
  // Position 1 equals the fixed row count, the first place below the header. The row was taken at
  // three columns and the table now has four; the write to column 3 further down shows that the
  // missing cell was added.
  ASSERT_TRUE(g.InsertRows(1, std::move(one)));
  EXPECT_EQ(g.GetItemText(1, 0), "d");
  EXPECT_EQ(g.GetFixedRowCount(), 1) << "put back below the header row, not among it";
  g.SetItemText(1, 3, "new");
  EXPECT_EQ(g.GetItemText(1, 3), "new");
}

// Fixed cells cannot be edited and frozen ones can, so the two counts are kept apart. The fixed
// rows still set a floor for the frozen count, which reads 2 before it is ever set.
TEST(GridTable, FrozenCountsAreApartFromFixedOnes) {
  GridTable g;
  g.SetColumnCount(4);
  g.SetRowCount(6);
  g.SetFixedRowCount(2);
  EXPECT_EQ(g.GetFrozenRowCount(), 2) << "fixed rows are frozen";
  EXPECT_EQ(g.GetFrozenColumnCount(), 0);
  g.SetFrozenColumnCount(1);
  g.SetFrozenRowCount(3);
  EXPECT_EQ(g.GetFrozenColumnCount(), 1);
  EXPECT_EQ(g.GetFrozenRowCount(), 3);
  // Frozen, not fixed: still editable.
  EXPECT_FALSE(g.IsCellFixed(4, 0));
  EXPECT_TRUE(g.IsCellEditable(4, 0));
  // Row 2 is the third frozen row, but only rows 0 and 1 are fixed.
  EXPECT_TRUE(g.IsCellEditable(2, 1));
  // Never more than the table has.
  g.SetFrozenColumnCount(9);
  EXPECT_EQ(g.GetFrozenColumnCount(), 4);
  // The limit follows the table as it shrinks: a frozen count of 4 must not outlive the columns it
  // counted.
  g.SetColumnCount(0);
  EXPECT_EQ(g.GetFrozenColumnCount(), 0);
}

// An inserted column's text goes to row 0. Here b is appended at 1, then a is put at 1 and pushes
// b to 2; the k in row 1, column 0 keeps its place throughout.
TEST(GridTable, InsertAndDeleteColumns) {
  GridTable g;
  g.SetRowCount(2);
  g.SetColumnCount(1);
  g.SetItemText(1, 0, "k");
  EXPECT_EQ(g.InsertColumn("b"), 1);
  EXPECT_EQ(g.InsertColumn("a", TextFormat::kLeft, 1), 1);
  EXPECT_EQ(g.GetItemText(0, 1), "a");
  EXPECT_EQ(g.GetItemText(0, 2), "b");
  EXPECT_EQ(g.GetItemFormat(0, 1), TextFormat::kLeft);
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
  // One coloured cell in each row makes all 1000 rows keep indices, the costliest case for this
  // form. At two bytes an index, 256,000 cells take 512,000 bytes, well below the limit of
  // 1,280,000.
  for (int r = 0; r < 1000; ++r) g.SetItemFgColour(r, 5, kDarkRed);
  EXPECT_EQ(g.GetItemFgColour(999, 5), kDarkRed);
  EXPECT_EQ(g.GetItemFgColour(999, 6), kDefaultColour);
  EXPECT_LT(g.ApproximateBytes() - plain, 1000u * 256u * 5u) << "one index per cell of a marked row, no full attribute copies";
  // The background comes before the foreground in this call, and swapped arguments would still
  // compile; the reads below tell the two apart.
  g.SetCellAttributes(3, 3, "Z", kRed, kWhite, TextFormat::kLeft);
  EXPECT_EQ(g.GetItemText(3, 3), "Z");
  EXPECT_EQ(g.GetItemBkColour(3, 3), kRed);
  EXPECT_EQ(g.GetItemFgColour(3, 3), kWhite);
  EXPECT_EQ(g.GetItemFormat(3, 3), TextFormat::kLeft);
}

// Three separate things forbid editing: a fixed row or column, the cell's own read-only state, and
// the switch for the whole table. Cell (2, 2) has neither of the first two, so only the switch can
// refuse it.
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
  // The range includes its last row and column. The empty cell (1, 0) still gives its tab, which
  // keeps 7.5 in the second column. Either line ending passes, with or without one after the last
  // line.
  std::string tsv = g.RangeAsTsv({0, 0, 1, 1});
  EXPECT_TRUE(tsv == "A\tB\r\n\t7.5\r\n" || tsv == "A\tB\n\t7.5\n" || tsv == "A\tB\r\n\t7.5" ||
              tsv == "A\tB\n\t7.5")
      << tsv;
}

// Reads a whole row through the public cell reads, so two rows compare in one expectation whatever
// form they are stored in.
std::vector<std::string> RowOf(const GridTable& g, int row) {
  std::vector<std::string> out;
  for (int c = 0; c < g.GetColumnCount(); ++c) out.push_back(g.GetItemText(row, c));
  return out;
}

// Counts notices, not cells: one call that covers a whole range adds 1.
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
  // The table was given a bare pointer, and the observer is destroyed before the table because it
  // is declared later. It must be taken off first.
  g.RemoveObserver(&o);
}

// Comparing bits is a quick test in one direction only. Equal bits mean equal texts, but two long
// texts with the same characters differ in bits when they were allocated apart.
TEST(CompactText, BitsIdentifyShortTextsAndNeverMatchLongOnes) {
  struct Case {
    std::string a, b;
    bool same_bits;
  };
  const Case cases[] = {
      {"", "", true},
      {"A", "A", true},
      {"AB", "A", false},
      {"A", std::string("A\0", 2), false},  // the length is part of the bits
      {"1234567", "1234567", true},
      {"12345678", "12345678", false},  // on the heap: two allocations
      {"考", "考", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    const CompactText a(c.a), b(c.b);
    EXPECT_EQ(a.Bits() == b.Bits(), c.same_bits);
    EXPECT_EQ(a.IsInline(), c.a.size() <= CompactText::kInlineCapacity);
    if (a.IsInline()) {
      EXPECT_EQ(CompactText::InlineBits(c.a), a.Bits());
    } else {
      // InlineBits of a text too long to fit must give a value that matches no such cell, so a
      // search by bits cannot take it for a hit.
      EXPECT_NE(CompactText::InlineBits(c.a), a.Bits());
    }
    // Copies of either kind keep the text; a long one shares its storage, and so its bits.
    CompactText copy(a);
    // Starts with a long text of its own, so the assignment also has to let go of storage it
    // already holds.
    CompactText assigned("something long enough");
    assigned = a;
    EXPECT_EQ(copy.View(), c.a);
    EXPECT_EQ(assigned.View(), c.a);
    EXPECT_EQ(copy.Bits(), a.Bits());
    if (!a.IsInline()) {
      EXPECT_EQ(copy.View().data(), a.View().data());
    }
  }
  // The empty text is all zero bits.
  EXPECT_EQ(CompactText().Bits(), 0u);
}

TEST(GridTable, RowSpansShowWhatTheCellReadsShow) {
  GridTable g;
  g.SetColumnCount(3);
  g.SetRowCount(2);
  g.SetItemText(1, 0, "a");
  g.SetItemText(1, 2, "a longer text");
  const std::span<const CompactText> texts = g.RowTexts(1);
  ASSERT_EQ(texts.size(), 3u);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(texts[c].View(), g.ItemTextView(1, c));
  // Row 2 is the first one outside. An empty span there lets a loop over the cells simply do
  // nothing.
  EXPECT_TRUE(g.RowTexts(2).empty());
  EXPECT_TRUE(g.RowTexts(-1).empty());

  EXPECT_TRUE(g.RowAttrIndices(1).empty()) << "a row with default cells keeps no indices";
  g.SetItemBkColour(1, 1, kRed);
  // Fetched after the colour is set, since the row had no indices to show before. One painted cell
  // gives the row an index for each of its three columns, with 0 for the untouched ones.
  const std::span<const PaletteIndex> attrs = g.RowAttrIndices(1);
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0], 0u);
  EXPECT_EQ(g.PaletteAttributes(attrs[1]).background, kRed);
  EXPECT_EQ(attrs[1], g.AttrIndex(1, 1));
  EXPECT_EQ(g.AttrIndex(7, 7), 0u);
  // An index beyond the palette reads as the default set instead of reaching outside the palette.
  EXPECT_EQ(g.PaletteAttributes(g.PaletteSize() + 5), CellAttributes{});
}

TEST(GridTable, PaletteIndicesAreSharedAndChecked) {
  GridTable g;
  g.SetColumnCount(2);
  g.SetRowCount(2);
  CellAttributes left;
  left.format = TextFormat::kLeft;
  // Index 0 belongs to the default set, so a different set must get another number.
  const std::uint32_t i = g.InternAttributes(left);
  EXPECT_NE(i, 0u);
  EXPECT_EQ(g.InternAttributes(left), i) << "an equal set gets the same index";
  EXPECT_EQ(g.InternAttributes(CellAttributes{}), 0u);

  EXPECT_TRUE(g.SetAttrIndex(0, 1, i));
  EXPECT_EQ(g.GetItemFormat(0, 1), TextFormat::kLeft);
  EXPECT_EQ(g.GetItemFormat(0, 0), TextFormat::kDefault);
  // The palette's size is the first index that is not valid. A refused write leaves the cell as it
  // was.
  EXPECT_FALSE(g.SetAttrIndex(0, 1, g.PaletteSize())) << "an index outside the palette";
  EXPECT_EQ(g.GetItemFormat(0, 1), TextFormat::kLeft);
  EXPECT_FALSE(g.SetAttrIndex(2, 0, i));
  EXPECT_TRUE(g.SetAttrIndex(1, 0, 0));
  EXPECT_TRUE(g.RowAttrIndices(1).empty()) << "index 0 on a default row needs no indices";
}

// Cells keep their palette index in two bytes: once the palette is full, a further new set shows
// as the default while every cell painted before keeps its own.
TEST(GridTable, AFullPaletteKeepsItsSetsAndShowsFurtherOnesAsTheDefault) {
  GridTable g;
  g.SetColumnCount(2);
  g.SetRowCount(1);
  // Spreads a number over the three colour bytes, so different numbers below 2^24 give different
  // colours. For example 258 becomes 0, 1, 2.
  auto colour = [](std::uint32_t k) {
    return Colour{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
  };
  // The default set is index 0; backgrounds 1 .. capacity - 1 fill the palette.
  std::uint32_t last = 0;
  for (std::uint32_t k = 1; k < kPaletteCapacity; ++k) {
    CellAttributes a;
    a.background = colour(k);
    last = g.InternAttributes(a);
  }
  // Reaching exactly the capacity shows that no two of the sets fell together; the steps below
  // need a palette with no place left.
  ASSERT_EQ(g.PaletteSize(), kPaletteCapacity);
  EXPECT_EQ(last, kPaletteCapacity - 1);
  EXPECT_TRUE(g.SetAttrIndex(0, 0, last));
  EXPECT_EQ(g.GetItemBkColour(0, 0), colour(kPaletteCapacity - 1)) << "the last index fits the cell";

  // This colour was never interned, so it finds no place and the cell gets index 0.
  g.SetItemBkColour(0, 1, colour(kPaletteCapacity + 5));
  EXPECT_EQ(g.PaletteSize(), kPaletteCapacity);
  EXPECT_EQ(g.AttrIndex(0, 1), 0u);
  EXPECT_EQ(g.GetItemBkColour(0, 0), colour(kPaletteCapacity - 1));
  g.SetItemBkColour(0, 1, colour(7));
  EXPECT_EQ(g.GetItemBkColour(0, 1), colour(7)) << "a set already in the palette is still found";
}

// The four columns give four starting points: a default cell, one with a format, one with data and
// one with a background. For each, the index found through the palette must describe the same
// attributes as the cell setters produce.
TEST(GridTable, RecolouringAgreesWithTheCellSetters) {
  GridTable g;
  g.SetColumnCount(4);
  g.SetRowCount(1);
  g.SetItemFormat(0, 1, TextFormat::kRight);
  g.SetItemData(0, 2, 42);
  g.SetItemBkColour(0, 3, kRed);
  for (int c = 0; c < 4; ++c) {
    for (Colour colour : {kDarkRed, kDefaultColour, kWhite}) {
      SCOPED_TRACE(c);
      // Built anew for each colour, so h starts from the same cell as g. The cells of g are never
      // recoloured here; only its palette grows.
      GridTable h;
      h.SetColumnCount(4);
      h.SetRowCount(1);
      h.SetItemFormat(0, 1, TextFormat::kRight);
      h.SetItemData(0, 2, 42);
      h.SetItemBkColour(0, 3, kRed);
      h.SetItemFgColour(0, c, colour);
      // Returns the index of the set that differs from the given one in its foreground only. It
      // paints nothing, so a caller can work out an index once and store it in many cells.
      const std::uint32_t fg = g.WithForeground(g.AttrIndex(0, c), colour);
      EXPECT_EQ(g.PaletteAttributes(fg), h.Attr(0, c));
      EXPECT_EQ(g.WithForeground(g.AttrIndex(0, c), colour), fg) << "asked twice";
      EXPECT_EQ(g.WithForeground(fg, colour), fg) << "already that colour";

      h.SetItemBkColour(0, c, colour);
      // Built on fg and not on the cell's index, because h by now has both colours changed.
      const std::uint32_t bk = g.WithBackground(fg, colour);
      EXPECT_EQ(g.PaletteAttributes(bk), h.Attr(0, c));
    }
  }
  EXPECT_EQ(g.WithForeground(0, kDefaultColour), 0u);
  EXPECT_EQ(g.WithForeground(9999, kDefaultColour), 0u) << "outside the palette reads as 0";
}

TEST(GridTable, AppendedRowsFitTheColumnsAndThePalette) {
  GridTable g;
  CountingObserver o;
  g.AddObserver(&o);
  g.SetColumnCount(3);
  g.ReserveRows(10);
  CellAttributes red;
  red.foreground = kRed;
  const std::uint32_t i = g.InternAttributes(red);

  std::vector<CompactText> cells;
  cells.emplace_back("x");
  EXPECT_EQ(g.AppendRow(std::move(cells)), 0);
  // A vector that was moved from may hold anything, so it is emptied before it is filled again.
  cells.clear();
  for (const char* t : {"a", "b", "c", "dropped"}) cells.emplace_back(t);
  // Four indices come with four texts, and both lists are cut to three columns. The palette holds
  // two sets, so 999 is outside it and becomes 0, while the valid index beside it stays.
  EXPECT_EQ(g.AppendRow(std::move(cells), {0, i, 999, i}), 1);
  ASSERT_EQ(g.GetRowCount(), 2);
  EXPECT_EQ(g.GetItemText(0, 0), "x");
  EXPECT_EQ(g.GetItemText(0, 2), "") << "missing cells are empty";
  EXPECT_EQ(g.RowTexts(1).size(), 3u) << "extra cells are cut";
  EXPECT_EQ(g.GetItemText(1, 2), "c");
  EXPECT_EQ(g.GetItemFgColour(1, 1), kRed);
  EXPECT_EQ(g.GetItemFgColour(1, 2), kDefaultColour) << "an index outside the palette is 0";
  EXPECT_EQ(g.RowAttrIndices(1).size(), 3u);
  // One for the column count and one for each of the two appended rows; reserving room and
  // interning a set tell nobody.
  EXPECT_EQ(o.shapes, 3);

  g.BeginUpdate();
  for (int r = 0; r < 5; ++r) g.AppendRow({});
  g.EndUpdate();
  EXPECT_EQ(o.shapes, 4) << "a batch of appends is one shape change";
  EXPECT_EQ(g.GetRowCount(), 7);
  g.RemoveObserver(&o);
}

TEST(GridTable, AssignedRowsTakeTheNewTextsAndDefaultAttributes) {
  GridTable g;
  g.SetColumnCount(3);
  g.SetRowCount(2);
  g.SetItemText(1, 2, "old");
  g.SetItemFgColour(1, 0, kRed);
  CountingObserver o;
  // Added after the table is filled, so the count below covers the assignment alone: one notice
  // for the row, not one per cell.
  g.AddObserver(&o);
  std::vector<CompactText> cells;
  cells.emplace_back("new");
  cells.emplace_back("a text on the heap");
  EXPECT_TRUE(g.AssignRow(1, cells));
  EXPECT_EQ(RowOf(g, 1), (std::vector<std::string>{"new", "a text on the heap", ""}));
  EXPECT_EQ(g.GetItemFgColour(1, 0), kDefaultColour);
  EXPECT_TRUE(g.RowAttrIndices(1).empty());
  EXPECT_EQ(o.cells, 1);
  // One text more than the columns. The surplus is passed over and the call still succeeds.
  std::vector<CompactText> four(4, CompactText("x"));
  EXPECT_TRUE(g.AssignRow(0, four));
  EXPECT_EQ(RowOf(g, 0), (std::vector<std::string>{"x", "x", "x"})) << "extra texts are ignored";
  EXPECT_FALSE(g.AssignRow(2, cells));
  g.RemoveObserver(&o);
}

TEST(GridTable, WrittenRowIndicesReachTheCellsAndTheObservers) {
  GridTable g;
  g.SetColumnCount(3);
  g.SetRowCount(2);
  CountingObserver o;
  g.AddObserver(&o);
  const std::uint32_t red = g.WithBackground(0, kRed);
  // Row 1 was all default and kept no indices, so asking for a writable view creates them, set to
  // 0. Writing through the view does no check against the palette, so the index must come from
  // this table.
  std::span<PaletteIndex> w = g.WritableRowAttrIndices(1);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[2], 0u);
  w[2] = red;
  // Writes through the view pass the table by, so the writer has to report the changed range or
  // observers would not hear of it.
  g.CellsChanged(1, 2, 1, 2);
  EXPECT_EQ(g.GetItemBkColour(1, 2), kRed);
  EXPECT_EQ(o.cells, 1);
  g.BeginUpdate();
  g.CellsChanged(1, 0, 1, 2);
  g.EndUpdate();
  EXPECT_EQ(o.cells, 1) << "inside a batch only the shape is told";
  // An empty view stands for a row that does not exist, so check the size before writing.
  EXPECT_TRUE(g.WritableRowAttrIndices(2).empty());
  g.RemoveObserver(&o);
}

// Rows that keep two indices, one for their cells with text and one for their empty cells,
// must read and change exactly as rows with an index per cell, whatever is done to them.
TEST(GridTable, RowsIndexedByTheirTextsBehaveAsRowsWithIndicesPerCell) {
  CellAttributes imported;
  imported.format = TextFormat::kLeft | TextFormat::kWordWrap;
  CellAttributes marked;
  marked.data = 7;
  const std::vector<std::vector<const char*>> texts = {
      {"a", "", "a text on the heap", ""}, {"", "", "", "b"}, {"c", "d", "e", "f"}};
  // Both tables get the same two attribute sets first, so their palette indices agree.
  auto make = [&](GridTable& g, std::uint32_t& text_index, std::uint32_t& empty_index) {
    g.SetColumnCount(4);
    g.SetRowCount(1);
    // Interned in the same order in both tables, so the sets get the same numbers and an index
    // from one is valid in the other.
    text_index = g.InternAttributes(imported);
    empty_index = g.InternAttributes(marked);
  };
  struct Step {
    const char* what;
    std::function<void(GridTable&)> apply;
  };
  // The steps name rows up to 3, which exist because three rows of texts are appended below the
  // first. They also run in sequence, so each has to work at the width the earlier ones leave:
  // from four columns to 6, 3, 4 and 3.
  const Step steps[] = {
      {"text into an empty cell", [](GridTable& g) { g.SetItemText(1, 1, "new"); }},
      {"a cell emptied", [](GridTable& g) { g.SetItemText(2, 3, ""); }},
      {"a colour", [](GridTable& g) { g.SetItemBkColour(3, 0, kRed); }},
      {"text and colours at once", [](GridTable& g) { g.SetCellAttributes(1, 3, "", kRed, kDarkRed, TextFormat::kRight); }},
      {"wider", [](GridTable& g) { g.SetColumnCount(6); }},
      {"narrower", [](GridTable& g) { g.SetColumnCount(3); }},
      {"a column inserted", [](GridTable& g) { g.InsertColumn("h", TextFormat::kRight, 1); }},
      {"a column deleted", [](GridTable& g) { g.DeleteColumn(0); }},
      {"rows taken out and put back", [](GridTable& g) { g.InsertRows(1, g.ExtractRows(2, 3)); }},
      {"written out", [](GridTable& g) { g.WriteOutFollowingRows(); }},
      {"a row assigned", [](GridTable& g) {
         std::vector<CompactText> cells(1, CompactText("z"));
         g.AssignRow(3, cells);
       }},
  };
  for (const bool empty_marked : {false, true}) {
    // Each round starts one step later with fresh tables. So each step is at some point the first
    // to meet untouched two-index rows, and otherwise meets rows that earlier steps have changed.
    for (std::size_t first = 0; first < std::size(steps); ++first) {
      GridTable compact, plain;
      std::uint32_t text_index = 0, empty_index = 0;
      make(compact, text_index, empty_index);
      make(plain, text_index, empty_index);
      // With 0 the empty cells are default; otherwise they carry a set of their own, which a cell
      // must take off or put on correctly when its text comes or goes.
      const std::uint32_t empty_kept = empty_marked ? empty_index : 0;
      for (const auto& row : texts) {
        GridRow by_texts;
        std::vector<CompactText> cells;
        std::vector<PaletteIndex> attrs;
        for (const char* t : row) {
          by_texts.cells.emplace_back(t);
          cells.emplace_back(t);
          // A first character of zero means an empty text. This spells out per cell the choice
          // that the two-index row makes from its texts.
          attrs.push_back(static_cast<PaletteIndex>(*t ? text_index : empty_kept));
        }
        by_texts.empty_attr = static_cast<PaletteIndex>(empty_kept);
        by_texts.text_attr = static_cast<PaletteIndex>(text_index);
        compact.AppendGridRow(std::move(by_texts));
        plain.AppendRow(std::move(cells), std::move(attrs));
      }
      std::uint32_t e = 0, t = 0;
      // Asked before anything that writes the indices out, to be sure the compact table really
      // starts in the two-index form. Otherwise the comparison would test one form against itself.
      ASSERT_TRUE(compact.RowAttrsFollowTexts(1, &e, &t));
      EXPECT_EQ(e, empty_kept);
      EXPECT_EQ(t, text_index);
      EXPECT_LT(compact.ApproximateBytes(), plain.ApproximateBytes());
      // Each step from `first` on, the tables compared cell by cell after each.
      for (std::size_t k = first; k < std::size(steps); ++k) {
        SCOPED_TRACE(std::string(steps[k].what) + (empty_marked ? ", empty cells marked" : ""));
        steps[k].apply(compact);
        // Both tables must go through the same steps, as each comparison builds on the state left
        // by the last one.
        steps[k].apply(plain);
        ASSERT_EQ(compact.GetRowCount(), plain.GetRowCount());
        ASSERT_EQ(compact.GetColumnCount(), plain.GetColumnCount());
        for (int r = 0; r < plain.GetRowCount(); ++r) {
          EXPECT_EQ(RowOf(compact, r), RowOf(plain, r)) << r;
          for (int c = 0; c < plain.GetColumnCount(); ++c)
            EXPECT_EQ(compact.Attr(r, c), plain.Attr(r, c)) << r << "," << c;
        }
      }
      // Asked for its indices, a row writes them out and keeps its attributes.
      const std::span<const PaletteIndex> asked = compact.RowAttrIndices(compact.GetRowCount() - 1);
      const std::span<const PaletteIndex> expected = plain.RowAttrIndices(plain.GetRowCount() - 1);
      EXPECT_TRUE(std::equal(asked.begin(), asked.end(), expected.begin(), expected.end()));
      EXPECT_FALSE(compact.RowAttrsFollowTexts(compact.GetRowCount() - 1, &e, &t));
    }
  }
}

TEST(GridTable, ARowIndexedByItsTextsFitsTheColumnsAndThePalette) {
  GridTable g;
  g.SetColumnCount(3);
  CellAttributes left;
  left.format = TextFormat::kLeft;
  CellAttributes red;
  red.background = kRed;
  const std::uint32_t l = g.InternAttributes(left), r = g.InternAttributes(red);
  // The table is wider than the row, and the added third cell is empty too. It must not pick up
  // the red meant for the row's own empty cells, so the two-index rule cannot simply be stretched
  // over the new width.
  GridRow shorter;  // two cells of three, empty cells red
  shorter.cells = {CompactText("x"), CompactText()};
  shorter.empty_attr = r;
  shorter.text_attr = l;
  EXPECT_EQ(g.AppendGridRow(std::move(shorter)), 0);
  EXPECT_EQ(g.GetItemFormat(0, 0), TextFormat::kLeft);
  EXPECT_EQ(g.GetItemBkColour(0, 1), kRed);
  EXPECT_EQ(g.GetItemBkColour(0, 2), kDefaultColour) << "a cell the row did not have is default";
  GridRow outside;
  outside.cells = {CompactText("y")};
  // The palette holds three sets here, so 999 cannot be valid. Once it is taken as 0 the whole row
  // is default, and it keeps no indices at all.
  outside.text_attr = 999;
  EXPECT_EQ(g.AppendGridRow(std::move(outside)), 1);
  EXPECT_EQ(g.Attr(1, 0), CellAttributes{}) << "an index outside the palette is 0";
  EXPECT_TRUE(g.RowAttrIndices(1).empty());
}

// The revision lets a reader see whether texts or shape may have changed without comparing cells.
// Colours, data and state must leave it alone, or such a reader would redo its work for mere
// repainting.
TEST(GridTable, TextRevisionMovesWithTextsAndShapeOnly) {
  GridTable g;
  g.SetRowCount(3);
  g.SetColumnCount(3);
  std::uint64_t seen = g.TextRevision();
  auto moved = [&] {
    const bool m = g.TextRevision() != seen;
    // Takes the present value as the new mark, so each call answers only for the edits since the
    // one before.
    seen = g.TextRevision();
    return m;
  };
  g.SetItemFgColour(1, 1, Rgb(3, 2, 1));
  g.SetItemBkColour(1, 1, Rgb(1, 2, 3));
  g.SetItemData(1, 1, 5);
  g.SetItemState(1, 1, 1);
  EXPECT_FALSE(moved());
  g.SetItemText(1, 1, "A");
  EXPECT_TRUE(moved());
  g.SetCellAttributes(1, 2, "B", Colour{}, Colour{}, TextFormat::kLeft);
  EXPECT_TRUE(moved());
  // Row 2 is empty already, and three empty texts still move the revision: it reports that a write
  // took place, not that the texts differ.
  std::vector<CompactText> row(3);
  g.AssignRow(2, row);
  EXPECT_TRUE(moved());
  g.AppendRow({});
  EXPECT_TRUE(moved());
  g.InsertRow("x");
  EXPECT_TRUE(moved());
  // Three rows, one appended and one inserted make five, so 4 is the last.
  g.DeleteRow(4);
  EXPECT_TRUE(moved());
  g.InsertColumn("y");
  EXPECT_TRUE(moved());
  g.DeleteColumn(3);
  EXPECT_TRUE(moved());
  g.BeginUpdate();
  // A batch holds back notices, but the revision must still have moved once it ends.
  g.SetItemText(0, 0, "z");
  g.EndUpdate();
  EXPECT_TRUE(moved());
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A table filled off to the side replaces the one on screen in one step: texts and colours
// travel, the table's own shape rules and observers stay, and both revisions move on.
TEST(GridTableTakeContents, TextsAndAttributesChangePlacesObserversStay) {
  // Counts shape notices only, as exchanging the contents is expected to arrive as a single one of
  // these.
  struct Counter : GridObserver {
    int shapes = 0;
    void OnCellsChanged(int, int, int, int) override {}
    void OnShapeChanged() override { ++shapes; }
  };
  GridTable shown, filled;
  shown.SetColumnCount(2);
  shown.SetRowCount(3);
  shown.SetFixedRowCount(1);
  shown.SetItemText(2, 1, "old");
  // Valid now, with three rows, but outside the two rows that arrive; a focus left standing would
  // point at no cell.
  shown.SetFocusCell(2, 1);
  filled.SetColumnCount(3);
  filled.SetRowCount(2);
  filled.SetItemText(1, 2, "一个很长的学生答案文本");
  filled.SetItemBkColour(1, 2, Colour{200, 10, 10});
  Counter seen;
  shown.AddObserver(&seen);
  // The larger of the two revisions, because each table takes over texts the other held. Passing
  // both old values keeps a reader that remembers either number from taking the new contents for
  // those it knows.
  const std::uint64_t before = std::max(shown.TextRevision(), filled.TextRevision());

  shown.TakeContents(filled);
  EXPECT_EQ(shown.GetRowCount(), 2);
  EXPECT_EQ(shown.GetColumnCount(), 3);
  EXPECT_EQ(shown.GetItemText(1, 2), "一个很长的学生答案文本");
  EXPECT_EQ(shown.GetItemBkColour(1, 2), (Colour{200, 10, 10}));
  EXPECT_EQ(shown.GetFixedRowCount(), 1);  // the shown table's own
  EXPECT_FALSE(shown.GetFocusCell().IsValid());  // row 2 is gone
  // The contents are exchanged, not copied: the other table now has the three rows and the old
  // text, so nothing is lost.
  EXPECT_EQ(filled.GetRowCount(), 3);
  EXPECT_EQ(filled.GetItemText(2, 1), "old");
  EXPECT_EQ(seen.shapes, 1);
  EXPECT_GT(shown.TextRevision(), before);
  EXPECT_GT(filled.TextRevision(), before);
  shown.RemoveObserver(&seen);
}

}  // namespace
}  // namespace vorn
