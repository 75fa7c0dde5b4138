// Archives and XML made to hurt a reader: bombs, lying headers, cut files, entities, deep
// nesting, huge counts and tokens. Each is refused with a cause, or read soundly, within
// bounded time and memory.

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "xlsx_test_util.h"

namespace vorn {
namespace {

// One complete row with a single cell. It serves as the sound sheet when another part is bad, and
// as the good start before damage further on.
const char kRow1[] = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";

std::string Repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// One sheet whose entry is given as a ZipEntry, so its headers can lie.
std::string BookWithSheetEntry(test::ZipEntry sheet) {
  // Replaces whatever name the caller gave, which is why the callers pass an empty one.
  sheet.name = "xl/worksheets/sheet1.xml";
  return test::MakeZip({
      {"_rels/.rels", test::RootRels()},
      {"xl/workbook.xml", test::WorkbookXml({{"Sheet1", "rId1"}})},
      {"xl/_rels/workbook.xml.rels", test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, false)},
      sheet,
  });
}

TEST(Hostile, BombRefusedByItsRatioBeforeInflating) {
  // 96 MiB of empty rows that deflate a thousandfold, with honest headers.
  const std::string bomb = BookWithSheetEntry({"", test::SheetXml(Repeat("<row/>", 16u << 20))});
  // The rows alone are 16 Mi times 6 bytes, 96 MiB, so an archive under 1 MiB means a ratio above
  // 96 to 1.
  ASSERT_LT(bomb.size(), 1u << 20);
  const auto r = test::ReadFirstSheet(bomb);
  // The archive itself opens; the refusal comes when the sheet is read.
  ASSERT_TRUE(r.open.ok()) << r.open.detail;
  EXPECT_EQ(r.read.error, WorkbookError::kTooLarge) << r.read.detail;
  // The detail must name the compression ratio, so that a refusal for plain size doesn't pass for
  // this one.
  EXPECT_NE(r.read.detail.find("压缩比"), std::string::npos) << r.read.detail;
  EXPECT_TRUE(r.cells.cells.empty());

  // A sheet as large whose rows are numbered, as every writer numbers them, is merely well
  // compressed and is read.
  std::string data;
  // A row with a six-digit number takes 103 bytes, 79 fixed and four times the number, so the
  // million rows pass the 64 MiB checked below.
  for (int row = 1; row <= 1000000; ++row) {
    const std::string n = std::to_string(row);
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>1</v></c><c r=\"B" + n + "\"><v>1</v></c><c r=\"C" + n +
            "\"><v>1</v></c></row>";
  }
  ASSERT_GT(data.size(), 64u << 20);
  const auto good = test::ReadFirstSheet(BookWithSheetEntry({"", test::SheetXml(data), true, -1, -1, 0, 0xFFFF, 1}));
  EXPECT_TRUE(good.read.ok()) << good.read.detail;
  // Three cells in each of the million rows: none may be lost on the way.
  EXPECT_EQ(good.cells.cells.size(), 3000000u);
}

TEST(Hostile, InflatedBytesCountedAgainstTheCaps) {
  XlsxLimits limits;
  limits.partBytes = 1u << 20;
  // One row is 26 bytes, so this sheet holds about 2 MiB of rows against a cap of 1 MiB for a
  // part.
  const std::string big = test::SheetXml(Repeat("<row><c><v>1</v></c></row>", (2u << 20) / 26));
  auto r = test::ReadFirstSheet(BookWithSheetEntry({"", big}), limits);
  EXPECT_EQ(r.read.error, WorkbookError::kTooLarge) << r.read.detail;

  // Every read of one source counts towards its total.
  limits = {};
  limits.totalBytes = 3u << 20;
  // 40,329 rows of 26 bytes are 1,048,554 bytes. Three reads make 3,145,662, which is 66 bytes
  // under the cap of 3 MiB, and the markup around the rows, counted with them, carries the third
  // read over it.
  const std::string sheet = test::SheetXml(Repeat("<row><c><v>1</v></c></row>", (1u << 20) / 26));
  const std::string zip = BookWithSheetEntry({"", sheet});
  WorkbookStatus status;
  auto book = OpenXlsxMemory(zip, status, limits);
  ASSERT_TRUE(book) << status.detail;
  std::vector<WorkbookError> errors;
  for (int i = 0; i < 4; ++i) {
    test::Recorder rec;
    // The fourth read must fail as the third did: what has been spent stays spent and isn't given
    // back after a refusal.
    errors.push_back(book->ReadSheet(0, rec).error);
  }
  EXPECT_EQ(errors, (std::vector<WorkbookError>{WorkbookError::kNone, WorkbookError::kNone, WorkbookError::kTooLarge,
                                                WorkbookError::kTooLarge}));
}

// The parameter is the number of 26-byte rows after the first: 4,000 make about 104 KB, 250,000
// about 6.5 MB.
class LyingSizes : public ::testing::TestWithParam<std::size_t> {};

// Small parts are inflated on the parser's thread, large ones ahead of it on another.
INSTANTIATE_TEST_SUITE_P(SmallAndLargeParts, LyingSizes, ::testing::Values(4000, 250000));

TEST_P(LyingSizes, AreDamage) {
  const std::string sheet = test::SheetXml(Repeat(kRow1, 1) + Repeat("<row><c><v>2</v></c></row>", GetParam()));
  // Holds the exact error expected, so a lie that is caught for the wrong cause fails as well.
  struct Case {
    const char* name;
    test::ZipEntry entry;
    WorkbookError error;
  };
  // Each entry departs from the truth in one respect, with -1 leaving a size honest. The first
  // claims 1,000 bytes for a sheet of more than 100,000, the second three times what is there. The
  // huge claim is answered with kTooLarge, not kDamaged, since the claim alone is over the limit.
  // The stored entry raises both sizes by ten, because without compression the two have to agree.
  const Case cases[] = {
      {"uncompressedClaimedSmall", {"", sheet, true, 1000}, WorkbookError::kDamaged},
      {"uncompressedClaimedLarge", {"", sheet, true, static_cast<long long>(sheet.size()) * 3}, WorkbookError::kDamaged},
      {"uncompressedClaimedHuge", {"", sheet, true, 0xFFFFFFF0ll}, WorkbookError::kTooLarge},
      {"compressedClaimedSmall", {"", sheet, true, -1, 100}, WorkbookError::kDamaged},
      {"compressedClaimedPastTheEnd", {"", sheet, true, -1, 0x7FFFFFFF}, WorkbookError::kDamaged},
      {"storedShorterThanClaimed", {"", sheet, false, static_cast<long long>(sheet.size()) + 10,
                                    static_cast<long long>(sheet.size()) + 10}, WorkbookError::kDamaged},
      {"unknownMethod", {"", sheet, true, -1, -1, 0, 12}, WorkbookError::kDamaged},
      {"encrypted", {"", sheet, true, -1, -1, 1}, WorkbookError::kEncrypted},
  };
  for (const Case& c : cases) {
    const auto r = test::ReadFirstSheet(BookWithSheetEntry(c.entry));
    // Either the archive or the sheet is refused; nothing crashes or runs away.
    const WorkbookStatus& s = r.open.ok() ? r.read : r.open;
    // The case's name goes into the message, as all cases share this one line.
    EXPECT_EQ(s.error, c.error) << c.name << ": " << s.detail;
  }
}

TEST(Hostile, CutArchivesAreDamaged) {
  const std::string whole =
      testing::ReadFileBytes(std::string(VORN_TEST_DATA) + "/fixtures/xlsx/exam_xlsxwriter.xlsx");
  // Keeps every cut below within the file and distinct from the others.
  ASSERT_GT(whole.size(), 1000u);
  WorkbookStatus status;
  auto book = OpenXlsxMemory(whole, status);
  ASSERT_TRUE(book) << status.detail;
  std::vector<test::Recorder> sheets(book->SheetCount());
  // The intact file is read first and its cells kept, to be the measure for a shortened archive
  // that still opens.
  for (std::size_t i = 0; i < sheets.size(); ++i) ASSERT_TRUE(book->ReadSheet(i, sheets[i]).ok());
  // The cuts fall after the first signature, after the fixed part of the first local header,
  // inside the data, just before the end record of the directory, and one byte from the end.
  for (std::size_t keep : {std::size_t{4}, std::size_t{30}, whole.size() / 3, whole.size() / 2, whole.size() - 30,
                           whole.size() - 1}) {
    const std::string cut = whole.substr(0, keep);
    auto part = OpenXlsxMemory(cut, status);
    if (!part) {
      EXPECT_EQ(status.error, WorkbookError::kDamaged) << keep << ": " << status.detail;
      continue;
    }
    // Only the end of the directory's trailer is gone: what is read must be all there is.
    EXPECT_GT(keep, whole.size() - 22) << keep;
    ASSERT_EQ(part->SheetCount(), sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      test::Recorder rec;
      EXPECT_TRUE(part->ReadSheet(i, rec).ok());
      EXPECT_EQ(rec.cells, sheets[i].cells) << keep;
    }
  }
  // A flipped byte inside a deflated sheet is found by the inflater or by the checksum.
  std::string flipped = whole;
  // The first match is the name in the local header, since the directory stands at the end of the
  // archive. The name has 24 characters, so 40 lands 16 bytes beyond it.
  const std::size_t at = flipped.find("xl/worksheets/sheet1.xml") + 40;
  flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
  book = OpenXlsxMemory(flipped, status);
  // The damage may come to light at opening or at reading. When the archive opens, the read's
  // status takes the place of the earlier one, and the check after it holds for both ways.
  if (book) {
    test::Recorder rec;
    status = book->ReadSheet(0, rec);
  }
  EXPECT_EQ(status.error, WorkbookError::kDamaged) << status.detail;
}

TEST(Hostile, DocumentTypesAndEntitiesRefusedInEveryPart) {
  // Each level holds ten of the one before: lol1 gives 10 copies, lol2 100, lol3 1,000 and lol9
  // 10,000, or 30,000 characters from one reference.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]>";
  const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>";
  // Declares no entity at all, so here only the document type itself can be the cause of the
  // refusal.
  const std::string plain = "<?xml version=\"1.0\"?><!DOCTYPE worksheet>";
  // Each prolog brings its own XML declaration, which may stand only at the very start of a
  // document, so the one of the generated part is cut off before the two are joined.
  auto strip = [](const std::string& xml) { return xml.substr(xml.find("?>") + 2); };
  for (const std::string& prolog : {laughs, external, plain}) {
    // With the prolog that declares nothing, these references are undeclared. The detail must
    // still name the DOCTYPE, so the refusal has to come before the references are looked at.
    const std::string sheet = prolog + strip(test::SheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lol9;&e;</t></is></c></row>"));
    const std::string sst = prolog + strip(test::SstXml("<si><t>&lol9;</t></si>"));
    const std::string wb = prolog + strip(test::WorkbookXml({{"S&lol9;", "rId1"}}));
    const std::string rels = prolog + strip(test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, true));
    const std::string good = test::SheetXml(kRow1);
    const std::string goodSst = test::SstXml("<si><t>A</t></si>");
    // One book for each place a document type can hide: the sheet, the shared strings, the
    // workbook, its relationships and the root relationships. The other parts of each book are
    // well formed, so a refusal can be put down to that one part.
    const std::vector<std::vector<test::ZipEntry>> books = {
        {{"xl/workbook.xml", test::WorkbookXml({{"S", "rId1"}})},
         {"xl/_rels/workbook.xml.rels", test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, true)},
         {"xl/worksheets/sheet1.xml", sheet}, {"xl/sharedStrings.xml", goodSst}},
        {{"xl/workbook.xml", test::WorkbookXml({{"S", "rId1"}})},
         {"xl/_rels/workbook.xml.rels", test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, true)},
         {"xl/worksheets/sheet1.xml", good}, {"xl/sharedStrings.xml", sst}},
        {{"xl/workbook.xml", wb},
         {"xl/_rels/workbook.xml.rels", test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, false)},
         {"xl/worksheets/sheet1.xml", good}},
        {{"xl/workbook.xml", test::WorkbookXml({{"S", "rId1"}})}, {"xl/_rels/workbook.xml.rels", rels},
         {"xl/worksheets/sheet1.xml", good}},
        {{"_rels/.rels", prolog + strip(test::RootRels())}, {"xl/workbook.xml", test::WorkbookXml({{"S", "rId1"}})},
         {"xl/_rels/workbook.xml.rels", test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, false)},
         {"xl/worksheets/sheet1.xml", good}},
    };
    for (std::size_t i = 0; i < books.size(); ++i) {
      const auto r = test::ReadFirstSheet(test::MakeZip(books[i]));
      // Some parts are parsed at opening and others at reading, so the status is taken from the
      // step that failed.
      const WorkbookStatus& s = r.open.ok() ? r.read : r.open;
      EXPECT_EQ(s.error, WorkbookError::kDamaged) << i << ": " << s.detail;
      EXPECT_NE(s.detail.find("DOCTYPE"), std::string::npos) << i << ": " << s.detail;
      // Also holds for the book whose sheet is sound and whose shared strings are not: no cell may
      // be handed over before the string table has been accepted.
      EXPECT_TRUE(r.cells.cells.empty()) << i;
    }
  }
}

TEST(Hostile, UndeclaredEntityIsDamage) {
  // XML itself defines only amp, lt, gt, apos and quot. The name known from HTML needs a
  // declaration and must not be passed on as text.
  const auto r = test::ReadFirstSheet(test::OneSheetBook(test::SheetXml("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>&nbsp;</v></c></row>")));
  EXPECT_EQ(r.read.error, WorkbookError::kDamaged) << r.read.detail;
}

TEST(Hostile, DeepNestingStopsAtTheCap) {
  const std::size_t depth = 200000;
  // As many end tags as start tags, so the part is well formed and only its depth can be refused.
  const std::string sheet = test::SheetXml(kRow1 + Repeat("<x>", depth) + Repeat("</x>", depth));
  const auto r = test::ReadFirstSheet(test::OneSheetBook(sheet));
  EXPECT_EQ(r.read.error, WorkbookError::kDamaged) << r.read.detail;
  EXPECT_NE(r.read.detail.find("嵌套"), std::string::npos) << r.read.detail;
  // The row ahead of the nesting was complete and its cell had been handed over before the cap was
  // met; a failure doesn't take it back.
  EXPECT_EQ(r.cells.cells.size(), 1u);
}

TEST(Hostile, HugeCountsAllocateNothing) {
  // The table claims four thousand million strings; the sheet's dimension the whole grid.
  const std::string sst = test::SstXml("<si><t>A</t></si><si><t>B</t></si>", "count=\"4000000000\" uniqueCount=\"4000000000\"");
  // The only cell refers to string 1, the second of the two that exist, while the dimension names
  // 16,384 by 1,048,576 cells.
  const std::string sheet = test::SheetXml("<row r=\"1\" spans=\"1:16384\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>",
                                           "<dimension ref=\"A1:XFD1048576\"/>");
  const std::string zip = test::OneSheetBook(sheet, sst);
  // A table sized by the claimed count would pass 64 MiB even at one byte for each of the
  // 4,000,000,000 entries, so the count can't be used to allocate.
  EXPECT_TRUE(test::WithinMemory(64u << 20, [&] {
    const auto r = test::ReadFirstSheet(zip);
    // The row count from the dimension is still reported as claimed; it is merely not a reason to
    // reserve memory.
    return r.read.ok() && r.cells.cells.size() == 1 && r.cells.cells[0].text == "B" && r.cells.rows == 1048576;
  }));
}

TEST(Hostile, HugeTokensAndTextsHitTheirCaps) {
  XlsxLimits limits;
  // The caps are set so that each case below goes over: 4 MiB tokens against 1 MiB for the parser,
  // 90,000 bytes of text against 65,536 for a cell, and a row of six 60,000-byte cells against
  // 262,144.
  limits.parserBytes = 1u << 20;
  limits.cellTextBytes = 64u << 10;
  limits.rowTextBytes = 256u << 10;
  struct Case {
    const char* name;
    std::string zip;
  };
  const std::string longText = Repeat("考", 30000);  // 90,000 bytes
  // Each cell stays under the cell cap by itself. Four make 240,000 bytes and still fit the row;
  // the fifth makes 300,000 and does not.
  const std::string inlineCell = "<c t=\"inlineStr\"><is><t>" + Repeat("A", 60000) + "</t></is></c>";
  const Case cases[] = {
      {"attribute", test::OneSheetBook(test::SheetXml("<row r=\"1\"><c r=\"A1\" s=\"" + Repeat("9", 4u << 20) + "\"/></row>"))},
      {"elementName", test::OneSheetBook(test::SheetXml("<row r=\"1\"><" + Repeat("c", 4u << 20) + "/></row>"))},
      {"cellText", test::OneSheetBook(test::SheetXml("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>" + longText + "</v></c></row>"))},
      {"rowText", test::OneSheetBook(test::SheetXml("<row r=\"1\">" + Repeat(inlineCell, 6) + "</row>"))},
      {"sharedString", test::OneSheetBook(test::SheetXml(kRow1), test::SstXml("<si><t>" + longText + "</t></si>"))},
  };
  for (const Case& c : cases) {
    const auto r = test::ReadFirstSheet(c.zip, limits);
    // The shared string is refused although the sheet's only cell is a number and never refers to
    // it.
    EXPECT_EQ(r.read.error, WorkbookError::kTooLarge) << c.name << ": " << r.read.detail;
  }
  limits = {};
  limits.sharedStrings = 3;
  limits.sharedTextBytes = 1u << 20;
  for (const std::string& sst : {test::SstXml(Repeat("<si><t>A</t></si>", 4)), test::SstXml(Repeat("<si><t>" + Repeat("A", 60000) + "</t></si>", 2) + Repeat("<si/>", 0))}) {
    XlsxLimits l = limits;
    // Tells the two tables apart by length. The short one has 4 strings against a cap of 3. The
    // long one has only 2, so its count cap is raised to 100 and its 120,000 bytes meet the text
    // cap of 100,000.
    if (sst.size() > 1000) l.sharedStrings = 100, l.sharedTextBytes = 100000;
    const auto r = test::ReadFirstSheet(test::OneSheetBook(test::SheetXml(kRow1), sst), l);
    EXPECT_EQ(r.read.error, WorkbookError::kTooLarge) << r.read.detail;
  }
}

TEST(Hostile, ManySheetsAgainstManyRelationshipsResolve) {
  // Twenty thousand sheets whose relationships come last among two hundred thousand.
  std::vector<std::pair<std::string, std::string>> sheets, rels;
  // Put ahead of the ones in use, so a search from the front for every sheet would pass these
  // 180,000 entries 20,000 times, 3.6 thousand million steps. The lookup has to do without such a
  // search.
  for (int i = 0; i < 180000; ++i) rels.emplace_back("x" + std::to_string(i), "worksheets/none.xml");
  for (int i = 0; i < 20000; ++i) {
    sheets.emplace_back("S" + std::to_string(i), "rId" + std::to_string(i));
    // All the sheets lead to the same part, so one small sheet serves for 20,000 names.
    rels.emplace_back("rId" + std::to_string(i), "worksheets/sheet1.xml");
  }
  const std::string zip = test::MakeZip({
      {"xl/workbook.xml", test::WorkbookXml(sheets)},
      {"xl/_rels/workbook.xml.rels", test::WorkbookRels(rels, false)},
      {"xl/worksheets/sheet1.xml", test::SheetXml(kRow1)},
  });
  WorkbookStatus status;
  auto book = OpenXlsxMemory(zip, status);
  ASSERT_TRUE(book) << status.detail;
  ASSERT_EQ(book->SheetCount(), 20000u);
  EXPECT_EQ(book->SheetName(19999), "S19999");
  // The target is given relative to the workbook's folder and comes back as a full part name.
  EXPECT_EQ(book->SheetPart(19999), "xl/worksheets/sheet1.xml");
}

TEST(Hostile, StreamsASheetLargerThanItsMemoryLimit) {
  // 250,000 rows of ten cells inflate to about 95 MB of XML; the read may take 48 MB.
  std::string data;
  data.reserve(100u << 20);
  for (int r = 1; r <= 250000; ++r) {
    const std::string n = std::to_string(r);
    // The inline text differs in every row, from 100001 to 350000, while the other nine cells take
    // one of three shared strings.
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + std::to_string(100000 + r) + "</t></is></c>";
    for (char col = 'B'; col <= 'J'; ++col) data += std::string("<c r=\"") + col + n + "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c>";
    data += "</row>";
  }
  testing::ScratchFolder dir("vorn-xlsx");
  const std::string path = dir.File("big.xlsx");
  {
    const std::string zip = test::MakeZip({
        {"xl/workbook.xml", test::WorkbookXml({{"S", "rId1"}})},
        {"xl/_rels/workbook.xml.rels", test::WorkbookRels({{"rId1", "worksheets/sheet1.xml"}}, true)},
        {"xl/sharedStrings.xml", test::SstXml("<si><t>A</t></si><si><t>B</t></si><si><t>C</t></si>")},
        {"xl/worksheets/sheet1.xml", test::SheetXml(data), true, -1, -1, 0, 0xFFFF, 1},
    });
    // Checked while the text is still there; below this size the memory limit would prove little.
    ASSERT_GT(data.size(), 85u << 20);
    std::ofstream(path, std::ios::binary) << zip;
    // Gives the buffer back before the measured read; clear() would keep its capacity. The archive
    // goes at the end of this block for the same reason, so the reader has only the file to work
    // from.
    std::string().swap(data);
  }
  EXPECT_TRUE(test::WithinMemory(48u << 20, [&] {
    WorkbookStatus status;
    auto book = OpenXlsxFile(path, status);
    if (!book) return false;
    // Counts and keeps nothing, so the memory used is the reader's own. Each call adds one and
    // returns true to go on.
    struct Count : SheetVisitor {
      std::size_t cells = 0;
      bool OnNumber(std::uint32_t, std::uint32_t, double, CellKind) override { return ++cells, true; }
      bool OnText(std::uint32_t, std::uint32_t, std::string_view, CellKind) override { return ++cells, true; }
    } count;
    // 250,000 rows of ten cells: the limit must not be met by dropping rows.
    return book->ReadSheet(0, count).ok() && count.cells == 2500000;
  }));
}

}  // namespace
}  // namespace vorn
