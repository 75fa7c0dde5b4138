// Opening a workbook by what its bytes are, not by its name.

#include "exam/workbook_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The first cell of the first sheet, as text.
class FirstCell : public SheetVisitor {
 public:
  // Returning false asks for no further cells. The empty check still keeps the first non-empty
  // text if more arrive, while an empty text cell leaves the slot open for the next one.
  bool OnNumber(std::uint32_t, std::uint32_t, double v, CellKind) override {
    // std::to_string writes six decimals, so a first cell of 1 is kept as "1.000000".
    if (text.empty()) text = std::to_string(v);
    return false;
  }
  bool OnText(std::uint32_t, std::uint32_t, std::string_view t, CellKind) override {
    if (text.empty()) text = std::string(t);
    return false;
  }
  std::string text;
};

TEST(WorkbookFile, FormatIsToldByTheFirstBytes) {
  struct Case {
    const char* name;
    // Heads holding NUL bytes are built with an explicit length. From the bare literal, the
    // eight-byte Excel 4 head would end at its first NUL and shrink to three bytes.
    std::string head;
    WorkbookFormat format;
  } cases[] = {
      {"compound file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), WorkbookFormat::kXls},
      {"zip", std::string("PK\x03\x04\x14\x00", 6), WorkbookFormat::kXlsx},
      {"csv", "考号,001-001\n2024001,A\n", WorkbookFormat::kText},
      {"empty", "", WorkbookFormat::kText},
      {"utf-16 with nul bytes", std::string("\xFF\xFE" "A\0,\0", 6), WorkbookFormat::kText},
      {"binary with a nul", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), WorkbookFormat::kUnknown},
      {"excel 4 worksheet", std::string("\x09\x04\x06\x00\x00\x00\x10\x00", 8), WorkbookFormat::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(SniffWorkbookFormat(c.head), c.format) << c.name;
}

TEST(WorkbookFile, EachReaderBehindOneCall) {
  testing::ScratchFolder dir;
  const fs::path data = VORN_TEST_DATA;
  struct Case {
    fs::path from;
    const char* as;  // the name it is opened under: the extension must not matter
    WorkbookFormat format;
    // Null where no exact text is expected; the first cell then only has to be non-empty and equal
    // from file and from memory.
    const char* firstCell;
  } cases[] = {
      {data / "fixtures/exam-small.xls", "exam.xls", WorkbookFormat::kXls, "大题序号"},
      {data / "fixtures/exam-small.xls", "renamed.xlsx", WorkbookFormat::kXls, "大题序号"},
      {data / "fixtures/text/exam_source.xlsx", "book.xlsx", WorkbookFormat::kXlsx, nullptr},
      {data / "fixtures/text/exam_source.xlsx", "book.csv", WorkbookFormat::kXlsx, nullptr},
      {data / "fixtures/text/libreoffice_gbk.csv", "answers.csv", WorkbookFormat::kText, nullptr},
      {data / "fixtures/text/libreoffice_utf16le.txt", "answers.xls", WorkbookFormat::kText, nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.as);
    fs::copy_file(c.from, path, fs::copy_options::overwrite_existing);
    WorkbookStatus status;
    // No case expects kUnknown, so a call that never writes the format fails the comparison below.
    WorkbookFormat format = WorkbookFormat::kUnknown;
    auto book = OpenWorkbookFile(path, status, &format);
    // An assertion rather than an expectation, because book is dereferenced next; a failure ends
    // the whole test, later cases included.
    ASSERT_TRUE(book) << c.as << ": " << status.detail;
    EXPECT_EQ(format, c.format) << c.as;
    ASSERT_GE(book->SheetCount(), 1u);
    FirstCell first;
    book->ReadSheet(0, first);
    EXPECT_FALSE(first.text.empty()) << c.as;
    if (c.firstCell) EXPECT_EQ(first.text, c.firstCell) << c.as;
    // The book is still alive here, so on Windows this also needs a reader that does not keep the
    // file locked.
    fs::remove(path);

    // The same bytes from memory give the same first cell.
    const std::string bytes = testing::ReadFileBytes(c.from);
    // bytes is declared before the book and so outlives it, whether or not the reader keeps
    // pointing into the buffer.
    auto fromMemory = OpenWorkbookBytes(bytes, c.as, status);
    ASSERT_TRUE(fromMemory) << c.as;
    FirstCell again;
    fromMemory->ReadSheet(0, again);
    EXPECT_EQ(again.text, first.text) << c.as;
  }
}

TEST(WorkbookFile, TextSheetIsNamedAfterTheFile) {
  testing::ScratchFolder dir;
  const std::string path = dir.File("高一(2)班 答案.csv");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened below.
  std::ofstream(path) << "考号,1-1\n001,A\n";
  WorkbookStatus status;
  auto book = OpenWorkbookFile(path, status);
  ASSERT_TRUE(book) << status.detail;
  EXPECT_EQ(book->SheetName(0), "高一(2)班 答案");
}

TEST(WorkbookFile, FilesThatCannotBeReadSayWhy) {
  testing::ScratchFolder dir;
  const std::string binary = dir.File("picture.xls");
  // Binary mode keeps the \n bytes from being widened to \r\n on Windows, which would change the
  // signature.
  std::ofstream(binary, std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  const std::string excel4 = dir.File("old.xls");
  std::ofstream(excel4, std::ios::binary) << std::string("\x09\x04\x06\x00\x00\x00\x10\x00", 8);
  const std::string brokenZip = dir.File("cut.xlsx");
  // The zip signature is intact but nothing usable follows, so the failure has to come from
  // reading the archive, not from telling the format.
  std::ofstream(brokenZip, std::ios::binary) << std::string("PK\x03\x04\x14\x00\x00\x00", 8);
  struct Case {
    std::string path;
    WorkbookError error;
  } cases[] = {
      {dir.File("missing.xls"), WorkbookError::kNotFound},
      {dir.Path(), WorkbookError::kIsDirectory},
      {binary, WorkbookError::kNotAWorkbook},
      {excel4, WorkbookError::kUnsupportedVersion},
  };
  for (const Case& c : cases) {
    // A fresh status for each case, so an error left by the previous file cannot satisfy the
    // check.
    WorkbookStatus status;
    EXPECT_FALSE(OpenWorkbookFile(c.path, status)) << c.path;
    EXPECT_EQ(status.error, c.error) << c.path;
  }
  WorkbookStatus status;
  EXPECT_FALSE(OpenWorkbookFile(brokenZip, status));
  // Any error will do here, which is why this file stands outside the table of exact codes.
  EXPECT_NE(status.error, WorkbookError::kNone);
}

}  // namespace
}  // namespace vorn
