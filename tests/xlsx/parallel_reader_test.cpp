// The rows of a large sheet are parsed on worker threads in chunks cut at row starts. Whatever
// the thread count and wherever the cuts fall, the visitor must see exactly what one thread
// reading the part gives it: the same cells, the same dimensions, the same failure with the
// same words. Each workbook here is read on one thread first, then with 2 and 8 threads and
// chunk sizes from one byte (a cut before every row) up.

#include <gtest/gtest.h>

#include "common/thread_pool.h"
#include "support/test_files.h"
#include "xlsx_test_util.h"

namespace vorn {
namespace {

using test::ErrorName;

std::string Repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Sets the thread count for one scope. The end of the scope sets it to 0 and not to what it was
// before, so an inner guard would also undo the one around it.
class ThreadCountGuard {
 public:
  explicit ThreadCountGuard(int threads) { SetThreadCount(threads); }
  ~ThreadCountGuard() { SetThreadCount(0); }
};

// What a visitor could tell about one sheet, with the status of the read, copied out so that two
// reads can be compared after their workbooks are gone.
struct SheetRead {
  WorkbookStatus status;
  std::vector<test::Cell> cells;
  bool dimensions = false;
  std::uint32_t rows = 0, columns = 0;
};

// The sheets stay empty when the workbook could not be opened; the opening status then holds the
// cause.
struct BookRead {
  WorkbookStatus open;
  std::vector<SheetRead> sheets;
};

BookRead ReadBook(const std::string& zip, const XlsxLimits& limits, int threads, std::size_t stopAfter) {
  // Declared first, so it covers the opening too and is destroyed last: the workbook is gone
  // before the thread count changes.
  ThreadCountGuard guard(threads);
  BookRead out;
  auto book = OpenXlsxMemory(zip, out.open, limits);
  if (!book) return out;
  // All sheets go through the same open workbook, and a failed sheet doesn't end the loop. What
  // one sheet leaves behind for the next, such as bytes counted towards the total cap, is
  // therefore compared as well.
  for (std::size_t i = 0; i < book->SheetCount(); ++i) {
    test::Recorder rec;
    // SIZE_MAX lets the recorder take every cell; a smaller number makes it end the read early.
    rec.stopAfter = stopAfter;
    SheetRead s;
    s.status = book->ReadSheet(i, rec);
    // Moved, as a sheet may hold hundreds of thousands of cells. After this only the recorder's
    // plain fields are used.
    s.cells = std::move(rec.cells);
    s.dimensions = rec.dimensions, s.rows = rec.rows, s.columns = rec.columns;
    out.sheets.push_back(std::move(s));
  }
  return out;
}

// Reads `zip` on one thread, then on several with every chunk size; every read must match.
// Returns the one-thread read for checks of its own.
BookRead ExpectSameOnEveryPath(const std::string& name, const std::string& zip, XlsxLimits limits = {},
                               std::size_t stopAfter = SIZE_MAX,
                               std::vector<std::uint32_t> chunkSizes = {1, 7, 64, 4096}) {
  // The reference. It keeps the caller's own limits, and the settings changed for the parallel
  // reads below are left out of it.
  const BookRead serial = ReadBook(zip, limits, 1, stopAfter);
  for (int threads : {2, 8}) {
    // With the default sizes this makes eight parallel reads for each workbook, four for each
    // thread count.
    for (std::uint32_t chunk : chunkSizes) {
      XlsxLimits l = limits;
      // Lifts the size below which a sheet is read on one thread, so that even a sheet of a few
      // rows is cut into chunks.
      l.parallelBytes = 0;
      l.chunkBytes = chunk;
      const BookRead parallel = ReadBook(zip, l, threads, stopAfter);
      const std::string where = name + " threads " + std::to_string(threads) + " chunk " + std::to_string(chunk);
      // The checks are non-fatal because this function returns a value, which the fatal ones do
      // not allow. It also lets the remaining combinations run and shows whether a difference
      // depends on the threads or on the chunk size.
      EXPECT_EQ(parallel.open.error, serial.open.error) << where;
      EXPECT_EQ(parallel.open.detail, serial.open.detail) << where;
      // Without this the loop below would index past the shorter list.
      if (parallel.sheets.size() != serial.sheets.size()) {
        ADD_FAILURE() << where << ": " << parallel.sheets.size() << " sheets, one thread read " << serial.sheets.size();
        continue;
      }
      for (std::size_t i = 0; i < serial.sheets.size(); ++i) {
        const SheetRead& a = serial.sheets[i];
        const SheetRead& b = parallel.sheets[i];
        EXPECT_EQ(ErrorName(b.status.error), ErrorName(a.status.error)) << where << " sheet " << i;
        // The words are compared and not just the error code. A position named in the detail must
        // count from the start of the part, not from the start of a chunk.
        EXPECT_EQ(b.status.detail, a.status.detail) << where << " sheet " << i;
        EXPECT_EQ(b.dimensions, a.dimensions) << where << " sheet " << i;
        EXPECT_EQ(b.rows, a.rows) << where << " sheet " << i;
        EXPECT_EQ(b.columns, a.columns) << where << " sheet " << i;
        EXPECT_EQ(b.cells.size(), a.cells.size()) << where << " sheet " << i;
        if (b.cells != a.cells) {
          // Reports the first cell that differs and doesn't print both lists. When one list is the
          // beginning of the other, this is the length of the shorter one.
          std::size_t k = 0;
          while (k < a.cells.size() && k < b.cells.size() && a.cells[k] == b.cells[k]) ++k;
          ADD_FAILURE() << where << " sheet " << i << ": cells differ from cell " << k;
        }
      }
    }
  }
  return serial;
}

TEST(ParallelRead, FixturesOfOtherProgramsReadAlike) {
  for (const char* name : {"exam_xlsxwriter", "exam_openpyxl", "exam_libreoffice", "exam_gnumeric", "exam_sheetjs",
                           "exam_sheetjs_sst"}) {
    const std::string zip = testing::ReadFileBytes(std::string(VORN_TEST_DATA) + "/fixtures/xlsx/" + name + ".xlsx");
    ASSERT_FALSE(zip.empty()) << name;
    const BookRead serial = ExpectSameOnEveryPath(name, zip);
    ASSERT_FALSE(serial.sheets.empty()) << name;
    // Reads that all fail in the same way would also agree, so the reference has to succeed.
    EXPECT_TRUE(serial.sheets[0].status.ok()) << name;
    // Stopped by the visitor after some cells, the reads stop alike too.
    ExpectSameOnEveryPath(std::string(name) + " stopped", zip, {}, 37);
  }
}

// Index 0 is narrow, 1 is wide and 2 is empty. Any other index is out of range, which the case
// with 9 uses.
const char kSst[] = "<si><t>A</t></si><si><t>张三</t></si><si><t></t></si>";
// Rows after a case's own, so that it is not in the chunk that ends the sheet data.
const std::string kPlainTail = Repeat("<row><c><v>1</v></c></row>", 3);
const char kRow1[] = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";

// The name labels failures and is also the key by which a single case is looked up further down.
struct SheetCase {
  const char* name;
  std::string sheetXml;  // the whole part
};

// The second argument is placed ahead of the rows, as for the dimension element.
std::string Sheet(std::string_view data, std::string_view before = "") { return test::SheetXml(data, before); }

// Unnumbered rows and cells whose place depends on the rows before them, next to every way a
// chunk can hold what its own parser cannot judge.
const std::vector<SheetCase>& SheetCases() {
  // The numbering cases matter because a row without a number follows the one before it: after row
  // 5, ten unnumbered rows are 6 to 15. A chunk that begins with such a row can't tell its place
  // until the chunks before it are counted. The comment, CDATA and instruction cases contain text
  // that looks like a row start where a cut would be wrong. The list is built at the first call
  // and lives to the end of the program, so the reference returned stays valid.
  static const std::vector<SheetCase> cases = {
      {"NumberedRows", Sheet(Repeat("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", 1) +
                             "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"C2\" t=\"inlineStr\"><is><t>x&amp;y</t></is></c></row>"
                             "<row r=\"9\"><c r=\"B9\" t=\"b\"><v>1</v></c><c r=\"D9\" t=\"str\"><v>_x0041_</v></c></row>",
                             "<dimension ref=\"A1:D9\"/>")},
      {"UnnumberedRowsAndCells", Sheet(Repeat("<row><c><v>1</v></c><c t=\"s\"><v>0</v></c></row><row/>", 20))},
      {"UnnumberedAfterNumbered", Sheet("<row r=\"5\"><c><v>5</v></c></row>" + Repeat("<row><c><v>6</v></c></row>", 10) +
                                        "<row r=\"40\"><c><v>40</v></c></row><row><c><v>41</v></c></row>")},
      {"RowTakesItsFirstCellsRow", Sheet("<row r=\"2\"/><row><c><v>3</v></c></row><row><c r=\"B9\"><v>9</v></c><c><v>9</v></c></row>"
                                         "<row><c><v>10</v></c></row>")},
      {"FirstCellBelowTheRowBefore", Sheet("<row r=\"5\"/><row/><row><c r=\"A6\"><v>1</v></c></row>")},
      {"FirstCellAtTheRowBefore", Sheet("<row r=\"5\"/><row/><row><c r=\"A5\"><v>1</v></c></row>")},
      {"SecondCellNamesItsRow", Sheet("<row r=\"3\"/><row><c><v>1</v></c><c r=\"B4\"><v>2</v></c></row>")},
      {"SecondCellNamesAnotherRow", Sheet("<row r=\"3\"/><row><c><v>1</v></c><c r=\"B5\"><v>2</v></c></row>")},
      {"RowsOutOfOrder", Sheet(std::string(kRow1) + "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"2\"/>")},
      {"UnnumberedRowsThenAnEarlierNumber", Sheet("<row r=\"3\"/><row/><row/><row r=\"5\"/>")},
      {"UnnumberedRowsThenTheNextNumber", Sheet("<row r=\"3\"/><row/><row/><row r=\"6\"><c><v>6</v></c></row>")},
      {"RowTwice", Sheet(std::string(kRow1) + "<row r=\"1\"/>")},
      {"RowsPastTheGrid", Sheet("<row r=\"1048574\"><c><v>1</v></c></row><row><c><v>2</v></c></row><row><c><v>3</v></c></row><row/>")},
      {"CellsOutOfOrderAndTwice", Sheet("<row r=\"1\"><c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c></row>"
                                        "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>2</v></c></row>")},
      {"SharedIndexOutOfRange", Sheet(std::string(kRow1) + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>9</v></c></row>")},
      {"BadNumberLate", Sheet(Repeat("<row><c><v>1</v></c></row>\n", 30) + "<row><c><v>x</v></c></row>")},
      {"BrokenXmlLate", Sheet(Repeat("<row><c><v>1</v></c></row>\r\n", 30) + "<row><c><v>1</c></row>" + Repeat("<row/>", 5))},
      {"UndeclaredEntityLate", Sheet(Repeat("<row><c><v>1</v></c></row>\r", 30) + "<row><c t=\"str\"><v>&nbsp;</v></c></row>")},
      {"InvalidUtf8Late", Sheet(Repeat("<row><c><v>1</v></c></row>\n", 10) + "<row><c t=\"str\"><v>\xC3\x28</v></c></row>")},
      {"CommentBetweenRows", Sheet(std::string(kRow1) + "<!-- <row r=\"2\"><c><v>2</v></c></row> -->" +
                                   "<row r=\"3\"><c><v>3</v></c></row>")},
      {"CommentAcrossRows", Sheet(std::string(kRow1) + "<!-- " + Repeat("<row><c><v>2</v></c></row>", 5) + " -->" +
                                  "<row r=\"9\"><c><v>9</v></c></row>")},
      {"CdataHoldingRows", Sheet("<row r=\"1\"><c t=\"str\"><v><![CDATA[<row r=\"7\"><c><v>7</v></c></row>]]></v></c></row>"
                                 "<row><c><v>2</v></c></row>")},
      {"ProcessingInstruction", Sheet(std::string(kRow1) + "<?vorn <row r=\"5\"/> ?><row><c><v>2</v></c></row>")},
      {"UnclosedComment", Sheet(std::string(kRow1) + "<!-- <row r=\"2\"/>")},
      {"RowsInsideAnotherElement", Sheet("<x><row r=\"1\"><c><v>1</v></c></row><row><c><v>2</v></c></row></x><row><c><v>3</v></c></row>")},
      {"RowInsideACell", Sheet("<row r=\"1\"><c><v>1</v><row r=\"5\"/></c></row><row><c><v>2</v></c></row>")},
      {"DeepNestingAfterRows", Sheet(Repeat("<row><c><v>1</v></c></row>", 5) + Repeat("<x>", 200) + Repeat("</x>", 200))},
      {"EpilogueWithRowLikeElements",
       "<?xml version=\"1.0\"?><worksheet><sheetData>" + Repeat("<row><c><v>1</v></c></row>", 5) +
           "</sheetData><rowBreaks count=\"1\"><brk id=\"2\"/></rowBreaks><row r=\"9\"><c><v>9</v></c></row>"
           "<sheetData><row><c><v>7</v></c></row></sheetData></worksheet>"},
      {"JunkAfterTheDocument", Sheet(Repeat("<row><c><v>1</v></c></row>", 5)) + "<row/>"},
      {"CutShortInTheRows", Sheet(Repeat("<row><c><v>1</v></c></row>", 5)).substr(0, 200)},
      {"CutShortInATag", Sheet(Repeat("<row><c><v>1</v></c></row>", 8)).substr(0, 250) + "<row r=\"1"},
      {"EmptySheetData", "<?xml version=\"1.0\"?><worksheet><sheetData/><row r=\"1\"><c><v>1</v></c></row></worksheet>"},
      {"PrefixedNames",
       "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>" +
           Repeat("<x:row><x:c><x:v>1</x:v></x:c></x:row>", 6) + "<x:row r=\"20\"><x:c r=\"C20\"><x:v>3</x:v></x:c></x:row>"
           "</x:sheetData></x:worksheet>"},
      {"RowsWithAnotherPrefix",
       "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"m\" xmlns:y=\"m\"><x:sheetData>" +
           Repeat("<y:row><y:c><y:v>1</y:v></y:c></y:row>", 6) + "</x:sheetData></x:worksheet>"},
      {"MismatchedEnd", "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"m\"><x:sheetData>" +
                            Repeat("<x:row><x:c><x:v>1</x:v></x:c></x:row>", 6) + "</sheetData></x:worksheet>"},
      {"OtherEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData>" +
                            Repeat("<row><c t=\"str\"><v>\xE9t\xE9</v></c></row>", 6) + "</sheetData></worksheet>"},
      {"AttributesOverLines", "<?xml version=\"1.0\"?>\n<worksheet\n><sheetData\n  a=\"1\"\n>\n" +
                                  Repeat("<row\n><c\n><v>1</v></c></row>\n", 6) + "<row><c><v>y</v></c></row></sheetData></worksheet>"},
      {"RowNamedOnlyInText", Sheet("<row r=\"1\"><c t=\"str\"><v>&lt;row r=\"5\"&gt;</v></c></row><row><c><v>2</v></c></row>")},
      // Where the chunks' fast scanner of plain rows must agree with the XML parser, or leave
      // the chunk to it: every form of tag and text it takes, and each it must not take.
      {"PlainFormsOfTagsAndText",
       Sheet(Repeat("<row r='1' spans=\"1:3\"><c r = \"A1\"  t='inlineStr'><is><t xml:space=\"preserve\"> a>b\t</t></is></c>"
                    "<c r=\"B1\" s=\"3\"/><c r=\"C1\" s=\">\"><f>SUM(A1:B1)</f><v >2.5</v ></c >\n</row\n>", 1) +
             Repeat("<row><c t=\"s\"><v>1</v></c><c s=\"1\"/><c><x.y-z_1 a=\"'\"/><v>3</v></c></row>\t", 12))},
      {"DuplicateAttribute", Sheet(Repeat("<row><c><v>1</v></c></row>", 12) + "<row><c r=\"A13\" r=\"A13\"><v>1</v></c></row>" + kPlainTail)},
      {"AttributesWithoutSpace", Sheet(Repeat("<row><c><v>1</v></c></row>", 12) + "<row><c r=\"A13\"t=\"s\"><v>1</v></c></row>" + kPlainTail)},
      {"WhiteSpaceInsideAValue", Sheet(Repeat("<row><c><v>1</v></c></row>", 12) + "<row><c r=\"A\t13\"><v>1</v></c></row>"
                                                                                 "<row r=\"14 \"><c><v>1</v></c></row>" + kPlainTail)},
      {"CdataEndInText", Sheet(Repeat("<row><c><v>1</v></c></row>", 12) + "<row><c t=\"str\"><v>a]]>b</v></c></row>" + kPlainTail)},
      {"BracketInText", Sheet(Repeat("<row><c><v>1</v></c></row>", 12) + "<row><c t=\"str\"><v>[a]</v></c></row>" + kPlainTail)},
      {"ControlCharacterInText", Sheet(Repeat("<row><c><v>1</v></c></row>", 12) + "<row><c t=\"str\"><v>a\x01b</v></c></row>" + kPlainTail)},
      {"ReferencesInTextAndValues", Sheet(Repeat("<row><c t=\"str\"><v>&#x41;&amp;</v></c></row>", 6) +
                                          "<row><c r=\"&#65;20\"><v>1</v></c></row>")},
      {"EndTagOfAnotherName", Sheet(Repeat("<row><c><v>1</v></c></row>", 12) + "<row><c><v>1</w></c></row>" + kPlainTail)},
      {"LessThanInAValue", Sheet(Repeat("<row><c><v>1</v></c></row>", 12) + "<row><c s=\"<\"><v>1</v></c></row>" + kPlainTail)},
      {"UnquotedValue", Sheet(Repeat("<row><c><v>1</v></c></row>", 12) + "<row><c r=A13><v>1</v></c></row>" + kPlainTail)},
      {"EmptyRowsAmongPlainOnes", Sheet(Repeat("<row><c><v>1</v></c></row><row r=\"40\" ht=\"15\"/>", 1) +
                                        Repeat("<row><c><v>2</v></c></row><row/>", 8))},
      {"WideInlineText", Sheet(Repeat("<row><c t=\"inlineStr\"><is><t>张三</t></is></c><c><v>1</v></c></row>", 10))},
      {"DeepNestingInsideACell", Sheet(Repeat("<row><c><v>1</v></c></row>", 5) + "<row><c>" + Repeat("<x>", 200) +
                                       Repeat("</x>", 200) + "<v>2</v></c></row>")},
      {"RowTextCap", Sheet(Repeat("<row><c t=\"inlineStr\"><is><t>" + Repeat("A", 3000) + "</t></is></c></row>", 3) +
                           "<row>" + Repeat("<c t=\"inlineStr\"><is><t>" + Repeat("B", 3000) + "</t></is></c>", 4) + "</row>")},
  };
  return cases;
}

TEST(ParallelRead, HandWrittenSheetsReadAlike) {
  XlsxLimits limits;
  // Meant for the row text case. Its first three rows hold 3,000 bytes each and pass, its last
  // holds four such texts, 12,000 bytes, and does not. The cap applies to a row at a time, so
  // earlier rows must not count towards it.
  limits.rowTextBytes = 10000;
  for (const SheetCase& c : SheetCases()) {
    // Every sheet gets the string table, whether or not it refers to it.
    const std::string zip = test::OneSheetBook(c.sheetXml, test::SstXml(kSst));
    ExpectSameOnEveryPath(c.name, zip, limits);
    // Stops at three cells. On several threads a later chunk may already have been parsed and have
    // failed by then; such a failure must not be reported when a single thread would never have
    // reached it.
    ExpectSameOnEveryPath(std::string(c.name) + " stopped", zip, limits, 3);
  }
}

TEST(ParallelRead, CapsMetInsideAChunkReadAlike) {
  XlsxLimits limits;
  limits.parserBytes = 1u << 20;
  limits.cellTextBytes = 64u << 10;
  // The same twenty rows go before and after the row that breaks a cap, so there are chunks on
  // both sides of it.
  const std::string rows = Repeat("<row><c><v>1</v></c></row>", 20);
  // An attribute value and an element name of 2 MiB, both over the parser's 1 MiB, then a text of
  // 90,000 bytes, over the 65,536 allowed for a cell.
  for (const std::string& late : {
           "<row><c s=\"" + Repeat("9", 2u << 20) + "\"/></row>",
           "<row><" + Repeat("c", 2u << 20) + "/></row>",
           "<row><c t=\"str\"><v>" + Repeat("考", 30000) + "</v></c></row>",
       }) {
    const BookRead r = ExpectSameOnEveryPath("cap", test::OneSheetBook(Sheet(rows + late + rows)), limits, SIZE_MAX,
                                             {1, 4096});
    ASSERT_EQ(r.sheets.size(), 1u);
    EXPECT_EQ(r.sheets[0].status.error, WorkbookError::kTooLarge) << r.sheets[0].status.detail;
    // The rows ahead of the failing one are delivered in full and none of the rows behind it, even
    // if a worker has finished those already.
    EXPECT_EQ(r.sheets[0].cells.size(), 20u);
  }
}

TEST(ParallelRead, CasesMeanWhatTheyShould) {
  // A few of the cases above checked for what one thread makes of them, so that agreeing with
  // it means agreeing with the right answer.
  auto read = [](const char* name) {
    for (const SheetCase& c : SheetCases())
      if (std::string_view(c.name) == name) return ReadBook(test::OneSheetBook(c.sheetXml, test::SstXml(kSst)), {}, 1, SIZE_MAX);
    // Reached when a case has been renamed. The failure gives the name asked for, and the result
    // has no sheets.
    ADD_FAILURE() << name;
    return BookRead{};
  };
  BookRead r = read("UnnumberedAfterNumbered");
  ASSERT_EQ(r.sheets.size(), 1u);
  ASSERT_TRUE(r.sheets[0].status.ok());
  ASSERT_EQ(r.sheets[0].cells.size(), 13u);
  // Places count from zero. Cell 0 is row 5 at index 4, cells 1 to 10 are the unnumbered rows 6 to
  // 15 at indexes 5 to 14, and cell 10 is the last of them.
  EXPECT_EQ(r.sheets[0].cells[10], test::Int(14, 0, 6));
  // Cell 11 is row 40 at index 39; the unnumbered row after it continues from there at index 40.
  EXPECT_EQ(r.sheets[0].cells[12], test::Int(40, 0, 41));
  r = read("FirstCellAtTheRowBefore");
  // The third row has no number and takes row 5 from its first cell, but row 5 and the unnumbered
  // row after it have gone by, so the rows would run backwards.
  EXPECT_EQ(r.sheets[0].status.error, WorkbookError::kDamaged);
  r = read("SecondCellNamesAnotherRow");
  // The unnumbered row after row 3 is row 4, as its first cell has no reference to say otherwise.
  // The second cell names row 5 and contradicts it.
  EXPECT_EQ(r.sheets[0].status.error, WorkbookError::kDamaged);
  r = read("CommentAcrossRows");
  EXPECT_TRUE(r.sheets[0].status.ok());
  // The five rows inside the comment are no rows and don't move the count either; only the rows at
  // indexes 0 and 8 remain.
  EXPECT_EQ(r.sheets[0].cells, (std::vector<test::Cell>{test::Int(0, 0, 1), test::Int(8, 0, 9)}));
  r = read("EpilogueWithRowLikeElements");
  EXPECT_TRUE(r.sheets[0].status.ok());
  // Five cells come from the first sheetData, and only one of the two that stand after it counts.
  EXPECT_EQ(r.sheets[0].cells.size(), 6u);
  r = read("BrokenXmlLate");
  EXPECT_NE(r.sheets[0].status.detail.find("第31行"), std::string::npos) << r.sheets[0].status.detail;
}

TEST(ParallelRead, FailuresOfTheArchiveMidSheetReadAlike) {
  std::string data;
  for (int row = 1; row <= 30000; ++row) {
    const std::string n = std::to_string(row);
    // Two cells to a row, 60,000 in all, each row with its number, so that a given row can be
    // found by its text later on.
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\" t=\"s\"><v>1</v></c></row>\n";
  }
  const std::string sheet = Sheet(data);
  // Makes sure that the failures below come well after reading has begun, with cells already
  // handed over.
  ASSERT_GT(sheet.size(), 3u * 256 * 1024);
  // Puts the entry in as the sheet of an otherwise sound book; the caller decides what its headers
  // claim and whether it is compressed.
  auto book = [&](test::ZipEntry e) {
    e.name = "xl/worksheets/sheet1.xml";
    return test::MakeZip({{"xl/workbook.xml", test::WorkbookXml({{"S", "rId1"}})},
                          {"xl/_rels/workbook.xml.rels", test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, true)},
                          {"xl/sharedStrings.xml", test::SstXml(kSst)},
                          e});
  };
  const std::vector<std::uint32_t> chunks = {64, 4096, 100000};
  ExpectSameOnEveryPath("whole", book({"", sheet}), {}, SIZE_MAX, chunks);
  // With two cells to a row, cell 50,001 is the first of row 25,001, so the stop falls in the
  // middle of a row.
  ExpectSameOnEveryPath("stopped late", book({"", sheet}), {}, 50001, chunks);
  // The header claims 1,000 bytes for a sheet of over 786,432, and the next one 99 bytes more than
  // there are. Both lies come out only while the data is being read, and must do so at the same
  // cell on every path.
  ExpectSameOnEveryPath("claimed short", book({"", sheet, true, 1000}), {}, SIZE_MAX, chunks);
  ExpectSameOnEveryPath("claimed long", book({"", sheet, true, static_cast<long long>(sheet.size()) + 99}), {},
                        SIZE_MAX, chunks);
  XlsxLimits capped;
  // Half the sheet's size, so the cap is met partway through and not at the header or the first
  // row.
  capped.totalBytes = sheet.size() / 2;
  const BookRead r = ExpectSameOnEveryPath("over the cap", book({"", sheet}), capped, SIZE_MAX, chunks);
  EXPECT_EQ(r.sheets[0].status.error, WorkbookError::kTooLarge);
  // The rows before the cap have been delivered, so the sheet is handed over as it is read and
  // isn't held back until its end.
  EXPECT_GT(r.sheets[0].cells.size(), 0u);
  // A byte flipped halfway into the stored sheet: the rows before it, then the damage.
  std::string stored = book({"", sheet, false});
  const std::size_t at = stored.find("<row r=\"15000\"");
  ASSERT_NE(at, std::string::npos);
  // Turns the start tag's name into "roX", which no longer matches its end tag. The XML breaks at
  // this row, and the entry's checksum no longer fits either.
  stored[at + 3] = 'X';
  const BookRead flipped = ExpectSameOnEveryPath("flipped", stored, {}, SIZE_MAX, chunks);
  EXPECT_EQ(flipped.sheets[0].status.error, WorkbookError::kDamaged);
}

TEST(ParallelRead, LargeSheetWithDefaultsReadAlike) {
  // Above the size from which the worker threads take part with the default limits.
  std::string data;
  for (int row = 1; row <= 60000; ++row) {
    const std::string n = std::to_string(row);
    data += "<row r=\"" + n + "\">";
    // Eight cells from A to H, with the shared index alternating between 0 and 1 from row to row,
    // so narrow and wide text both occur.
    for (char col = 'A'; col <= 'H'; ++col) data += std::string("<c r=\"") + col + n + "\" t=\"s\"><v>" + std::to_string(row % 2) + "</v></c>";
    // Has no reference, so its column follows from the cell before it: I, after H.
    data += "<c t=\"inlineStr\"><is><t>考生" + n + "</t></is></c></row>";
  }
  const std::string zip = test::OneSheetBook(Sheet(data), test::SstXml(kSst));
  const BookRead serial = ReadBook(zip, {}, 1, SIZE_MAX);
  ASSERT_EQ(serial.sheets.size(), 1u);
  EXPECT_TRUE(serial.sheets[0].status.ok());
  // Nine cells in each row. The reference is checked by itself before the parallel reads are
  // measured against it.
  EXPECT_EQ(serial.sheets[0].cells.size(), 60000u * 9);
  for (int threads : {2, 8}) {
    // Keeps the default limits, unlike the helper above, so the sheet must take the parallel path
    // by its size and with the usual chunk size.
    const BookRead parallel = ReadBook(zip, {}, threads, SIZE_MAX);
    ASSERT_EQ(parallel.sheets.size(), 1u);
    EXPECT_TRUE(parallel.sheets[0].status.ok()) << parallel.sheets[0].status.detail;
    // Compared as a plain truth value, since a failed EXPECT_EQ would try to print two lists of
    // 540,000 cells.
    EXPECT_TRUE(parallel.sheets[0].cells == serial.sheets[0].cells) << threads;
  }
}

}  // namespace
}  // namespace vorn
