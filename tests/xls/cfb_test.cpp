// The compound file container: the writer's sector layout, reading version 3 and 4 files, and
// files that are damaged or built to do harm.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "xls/biff_records.h"
#include "xls/cfb_file.h"
#include "xls_test_util.h"

namespace vorn {
namespace {

using test::At16;
using test::At32;
using test::Bytes;

// Exercises the compound file container by building files in memory, checking the tables and raw
// bytes, and reading them back through a second CfbFile. Writing goes through Create, MakeStream,
// a write call and a save; the container's tables then tell the tests where to look or what to
// damage. Version 4 files are assembled by hand, as are some broken headers. The damage tests
// change a few bytes of a good file and state which error must come out, at opening or when the
// stream is read. They also check how much of a damaged stream can still be recovered.
constexpr std::uint32_t kEnd = cfb::kEndOfChain;
constexpr std::uint32_t kFreeSector = cfb::kFree;

// i * 7 alone repeats after 256 bytes and would make all 512-byte sectors equal. The i / 251 term
// shifts the values from one sector to the next, so swapped or repeated sectors show up.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

// A new file holding one stream "Workbook" with `n` pattern bytes.
Bytes OneStream(std::size_t n, CfbFile* keep = nullptr) {
  // With `keep`, the caller can look into the FAT, directory and header that belong to the
  // returned bytes; otherwise the container is dropped here.
  CfbFile local;
  CfbFile& f = keep ? *keep : local;
  f.Create();
  EXPECT_EQ(f.MakeStream("Workbook"), cfb::kOk);
  EXPECT_EQ(f.WriteStream("Workbook", Pattern(n)), cfb::kOk);
  return f.SaveToMemory();
}

// Reads through a fresh container, so nothing the writer still holds can hide an error in the
// bytes. EXPECT is used because the fatal ASSERT forms need a function returning void.
Bytes ReadBack(const Bytes& file, const char* name = "Workbook") {
  CfbFile f;
  EXPECT_TRUE(f.OpenMemory(file.data(), file.size()));
  Bytes out;
  EXPECT_EQ(f.ReadStream(name, out), cfb::kOk);
  return out;
}

// ---- writer layout ------------------------------------------------------------------------

TEST(CfbLayout, StreamOf5000BytesUsesSectorsTwoToEleven) {
  CfbFile f;
  const Bytes file = OneStream(5000, &f);
  // The header plus sectors 0 to 11: FAT, directory and ten for the stream, since 5000 / 512
  // rounds up to 10. Sector n therefore starts at byte 512 * (n + 1).
  EXPECT_EQ(file.size(), 512u * 13);
  EXPECT_EQ(f.Fat()[0], cfb::kFatSector);
  EXPECT_EQ(f.Fat()[1], kEnd);
  for (std::uint32_t s = 2; s <= 10; ++s) EXPECT_EQ(f.Fat()[s], s + 1);
  EXPECT_EQ(f.Fat()[11], kEnd);
  // A FAT sector has room for 128 entries; those past the last sector in use are marked free.
  EXPECT_EQ(f.Fat()[12], kFreeSector);
  ASSERT_EQ(f.Directory().size(), 2u);
  const CfbDirEntry& root = f.Directory()[0];
  EXPECT_EQ(root.start, kEnd);
  EXPECT_EQ(root.size, 0u);
  EXPECT_EQ(root.child, 1u);
  const CfbDirEntry& wb = f.Directory()[1];
  EXPECT_EQ(wb.start, 2u);
  EXPECT_EQ(wb.size, 5000u);
  EXPECT_EQ(wb.left, cfb::kNoStream);
  EXPECT_EQ(wb.right, cfb::kNoStream);
  EXPECT_EQ(root.colour, 1);
  EXPECT_EQ(wb.colour, 1);
  // Header and directory bytes.
  EXPECT_EQ(test::ToHex(Bytes(file.begin(), file.begin() + 8)), "D0 CF 11 E0 A1 B1 1A E1");
  EXPECT_EQ(At16(file, 0x18), 0x003B);
  EXPECT_EQ(At16(file, 0x1A), 3);
  EXPECT_EQ(At16(file, 0x1C), 0xFFFE);
  // Sector sizes are stored as powers of two: 2^9 = 512 here and 2^6 = 64 for mini sectors in the
  // next field.
  EXPECT_EQ(At16(file, 0x1E), 9);
  EXPECT_EQ(At16(file, 0x20), 6);
  EXPECT_EQ(At32(file, 0x2C), 1u);   // FAT sectors
  EXPECT_EQ(At32(file, 0x30), 1u);   // first directory sector
  EXPECT_EQ(At32(file, 0x38), 4096u);
  EXPECT_EQ(At32(file, 0x3C), kEnd);  // no mini FAT
  EXPECT_EQ(At32(file, 0x44), kEnd);  // no DIFAT sector
  // The header's list of FAT sectors starts here: the first slot names sector 0 and the next one
  // is free.
  EXPECT_EQ(At32(file, 0x4C), 0u);
  EXPECT_EQ(At32(file, 0x50), kFreeSector);
  const std::size_t dir = 512 * 2;
  EXPECT_EQ(At16(file, dir + 64), 22);  // "Root Entry" + terminator, in bytes
  EXPECT_EQ(file[dir + 66], 5);
  EXPECT_EQ(At16(file, dir + 128 + 64), 18);  // "Workbook"
  EXPECT_EQ(file[dir + 128 + 66], 2);
  // Four 128-byte entries fit the directory sector; the two unused ones stay zero.
  EXPECT_EQ(Bytes(file.begin() + dir + 256, file.begin() + dir + 512), Bytes(256, 0));
  EXPECT_EQ(ReadBack(file), Pattern(5000));
}

TEST(CfbLayout, SmallStreamGoesToTheMiniStream) {
  CfbFile f;
  const Bytes file = OneStream(100, &f);
  ASSERT_GE(f.MiniFat().size(), 2u);
  // 100 bytes need two mini sectors of 64, linked 0 to 1. Their bytes lie in the mini stream,
  // which the root entry owns: it starts at sector 2 and is 128 bytes long. The stream's own start
  // is therefore a mini sector number.
  EXPECT_EQ(f.MiniFat()[0], 1u);
  EXPECT_EQ(f.MiniFat()[1], kEnd);
  EXPECT_EQ(f.MiniFat()[2], kFreeSector);
  EXPECT_EQ(f.Directory()[0].start, 2u);
  EXPECT_EQ(f.Directory()[0].size, 128u);
  EXPECT_EQ(f.Directory()[1].start, 0u);
  EXPECT_EQ(f.Header().firstMiniFatSector, 3u);
  EXPECT_EQ(f.Header().miniFatSectors, 1u);
  // Header, FAT, directory, mini stream and mini FAT, one sector each.
  EXPECT_EQ(file.size(), 512u * 5);
  EXPECT_EQ(ReadBack(file), Pattern(100));
}

TEST(CfbLayout, CutoffBetweenMiniAndRegularSectors) {
  CfbFile a, b;
  const Bytes regular = OneStream(4096, &a);
  const Bytes mini = OneStream(4095, &b);
  // A size of exactly 4096 already uses regular sectors and leaves the mini stream empty; one byte
  // less goes to mini sectors.
  EXPECT_EQ(a.Directory()[1].start, 2u);
  EXPECT_EQ(a.Directory()[0].size, 0u);
  EXPECT_EQ(b.Directory()[0].start, 2u);
  EXPECT_EQ(b.Directory()[0].size, 4096u);  // 64 mini sectors
  EXPECT_EQ(b.Fat()[2], 4u);  // mini stream: 2, then 4.. past the mini FAT in 3
  EXPECT_EQ(ReadBack(regular), Pattern(4096));
  EXPECT_EQ(ReadBack(mini), Pattern(4095));
}

TEST(CfbLayout, SecondFatSectorLiesAtSector128) {
  CfbFile f;
  // 127 sectors from 2 on would end at 128, but that place belongs to the second FAT sector. The
  // stream therefore fills 2 to 127 and puts its last sector at 129, and the chain must step over
  // 128.
  const Bytes file = OneStream(127 * 512, &f);
  EXPECT_EQ(f.Header().fatSectors, 2u);
  EXPECT_EQ(f.Header().difat[1], 128u);
  EXPECT_EQ(f.Fat()[128], cfb::kFatSector);
  EXPECT_EQ(f.Fat()[127], 129u);
  EXPECT_EQ(f.Fat()[129], kEnd);
  EXPECT_EQ(ReadBack(file), Pattern(127 * 512));
}

TEST(CfbLayout, FatBeyond109SectorsContinuesInDifatSectors) {
  CfbFile f;
  const std::size_t n = 112 * 128 * 512;  // ~7 MB: 112 FAT sectors
  const Bytes file = OneStream(n, &f);
  // The header has room for 109 FAT sector numbers; later ones go to a DIFAT sector.
  EXPECT_GT(f.Header().fatSectors, 109u);
  EXPECT_EQ(f.Header().difatSectors, 1u);
  // FAT sector 110 lies at 128 * 109; the DIFAT sector right after it.
  EXPECT_EQ(f.FatSectorList()[109], 128u * 109);
  EXPECT_EQ(f.Header().firstDifatSector, 128u * 109 + 1);
  EXPECT_EQ(f.Fat()[128 * 109 + 1], cfb::kDifatSector);
  // The DIFAT sector is number 128 * 109 + 1, so with the header in front it starts at 512 * (128
  // * 109 + 2). Its first two entries are the 110th and 111th FAT sectors.
  EXPECT_EQ(At32(file, 512 * (128 * 109 + 2)), 128u * 109);
  EXPECT_EQ(At32(file, 512 * (128 * 109 + 2) + 4), 128u * 110);
  EXPECT_EQ(ReadBack(file), Pattern(n));
}

// A stream handed over in borrowed pieces gives the file of the joined bytes, wherever the
// pieces' ends fall against the sectors (inside one, on a boundary, several in one sector).
TEST(CfbLayout, StreamInPiecesGivesTheFileOfTheJoinedBytes) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
  };
  // The sums matter as well as the cuts: 1000 + 2000 + 1095 = 4095 stays in the mini stream and
  // 4000 + 96 = 4096 leaves it, so the choice must follow the total and not a single piece.
  const std::vector<Case> cases = {
      {"one piece", {5000}},
      {"ends on sector boundaries", {512, 1024, 4096}},
      {"ends inside sectors", {1, 511, 513, 3000, 77}},
      {"many pieces in one sector", {100, 0, 3, 5, 200, 1, 9000}},
      {"below the mini stream cutoff", {1000, 2000, 1095}},
      {"exactly the cutoff", {4000, 96}},
      {"beyond 109 FAT sectors", {1 << 20, 3 << 20, 3333333, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t total = 0;
    for (std::size_t n : c.sizes) total += n;
    const Bytes joined = Pattern(total);
    // The spans borrow from `joined`, which has to outlive the save below.
    std::vector<std::span<const std::uint8_t>> pieces;
    std::size_t at = 0;
    for (std::size_t n : c.sizes) {
      pieces.emplace_back(joined.data() + at, n);
      at += n;
    }
    CfbFile f;
    f.Create();
    ASSERT_EQ(f.MakeStream("Workbook"), cfb::kOk);
    ASSERT_EQ(f.WriteStreamPieces("Workbook", pieces), cfb::kOk);
    const Bytes file = f.SaveToMemory();
    EXPECT_TRUE(file == OneStream(total)) << "differs from the joined stream";
    EXPECT_EQ(ReadBack(file), joined);

    // The same with every other part read from a file while saving.
    test::TempDir dir;
    const std::string spill = dir.File("parts");
    test::WriteFileBytes(spill, joined);
    const int fd = ::open(spill.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A part is either a pointer with a length, or a null pointer with a length, a descriptor and
    // an offset in that file. The spill file holds the whole joined stream, so `at` serves as the
    // offset for both kinds.
    std::vector<CfbStreamPart> parts;
    at = 0;
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      const std::size_t n = c.sizes[k];
      if (k % 2) parts.push_back({nullptr, n, fd, at});
      else parts.push_back({joined.data() + at, n});
      at += n;
    }
    CfbFile g;
    g.Create();
    ASSERT_EQ(g.MakeStream("Workbook"), cfb::kOk);
    ASSERT_EQ(g.WriteStreamParts("Workbook", parts), cfb::kOk);
    // The parts are needed again for SaveAs, so the descriptor must stay open until both saves are
    // done, and the second must start from the given offsets again.
    EXPECT_TRUE(g.SaveToMemory() == file);
    ASSERT_TRUE(g.SaveAs(dir.File("saved.xls")));
    EXPECT_TRUE(test::ReadFileBytes(dir.File("saved.xls")) == file);
    ::close(fd);
  }
}

TEST(CfbLayout, DirectoryOrderAndSiblingLinks) {
  CfbFile f;
  f.Create();
  for (const char* name : {"Workbook", "b", "aa", "ab", "Book"}) ASSERT_EQ(f.MakeStream(name), cfb::kOk);
  // Sorted by length, then code units: b, aa, ab, Book, Workbook.
  std::vector<std::u16string> names;
  // The names were created in another order, so adding a stream can renumber existing entries; an
  // index is good only until the next MakeStream.
  for (const auto& e : f.Directory()) names.push_back(e.name);
  const std::vector<std::u16string> want = {u"Root Entry", u"b", u"aa", u"ab", u"Book", u"Workbook"};
  EXPECT_EQ(names, want);
  // Five children c0..c4 = 1..5; the root names c2, which links c1 left and c3 right.
  EXPECT_EQ(f.Directory()[0].child, 3u);
  EXPECT_EQ(f.Directory()[3].left, 2u);
  EXPECT_EQ(f.Directory()[3].right, 4u);
  EXPECT_EQ(f.Directory()[2].left, 1u);
  EXPECT_EQ(f.Directory()[4].right, 5u);
  EXPECT_EQ(f.Directory()[1].left, cfb::kNoStream);
  EXPECT_EQ(f.Directory()[5].right, cfb::kNoStream);
  // The sixth entry needed a second directory sector.
  EXPECT_EQ(f.Header().firstDirectorySector, 1u);
  // Written after the links were checked: one stream goes to mini sectors and one to regular
  // sectors, and both must still be found by name.
  f.WriteStream("ab", Pattern(10));
  f.WriteStream("Workbook", Pattern(5000));
  const Bytes file = f.SaveToMemory();
  CfbFile r;
  ASSERT_TRUE(r.OpenMemory(file.data(), file.size()));
  EXPECT_EQ(r.ListChildren("\\").size(), 5u);
  EXPECT_EQ(ReadBack(file, "ab"), Pattern(10));
  EXPECT_EQ(ReadBack(file, "workbook"), Pattern(5000));  // names match without case
}

TEST(CfbLayout, MakeStreamRefusesLongAndTakenNames) {
  CfbFile f;
  f.Create();
  // The name field of an entry is 64 bytes, or 32 UTF-16 units including the terminator, which
  // leaves 31 characters.
  EXPECT_EQ(f.MakeStream(std::string(32, 'x')), cfb::kNameTooLong);
  EXPECT_EQ(f.MakeStream(std::string(31, 'x')), cfb::kOk);
  EXPECT_EQ(f.MakeStream("Workbook"), cfb::kOk);
  EXPECT_EQ(f.MakeStream("Workbook"), cfb::kNameTaken);
  EXPECT_EQ(f.WriteStream("Nothing", Pattern(3)), cfb::kNotFound);
  // The storage "store" doesn't exist yet and is made on the way. A leading backslash in a path
  // makes no difference.
  EXPECT_EQ(f.MakeStream("store\\inner"), cfb::kOk);
  EXPECT_EQ(f.WriteStream("\\store\\inner", Pattern(300)), cfb::kOk);
  const Bytes file = f.SaveToMemory();
  EXPECT_EQ(ReadBack(file, "store\\inner"), Pattern(300));
  CfbFile r;
  ASSERT_TRUE(r.OpenMemory(file.data(), file.size()));
  // A container opened from bytes refuses changes, even for a name that is still unused.
  EXPECT_EQ(r.MakeStream("x"), cfb::kReadOnly);
  EXPECT_EQ(r.WriteStream("Workbook", Pattern(1)), cfb::kReadOnly);
}

TEST(CfbLayout, RewritingAStreamMovesItBetweenMiniAndRegularSectors) {
  CfbFile f;
  f.Create();
  f.MakeStream("Workbook");
  f.WriteStream("Workbook", Pattern(100));
  f.WriteStream("Workbook", Pattern(9000));
  // Read before any save: WriteStream itself brings the tables up to date and gives up the mini
  // sectors of the old contents.
  EXPECT_EQ(f.Directory()[0].size, 0u);  // the mini stream emptied
  Bytes file = f.SaveToMemory();
  EXPECT_EQ(ReadBack(file), Pattern(9000));
  // Back below 4096 bytes, so the stream returns to mini sectors and its regular ones must no
  // longer belong to it; the next write then grows it within the mini stream.
  f.WriteStream("Workbook", Pattern(700));
  file = f.SaveToMemory();
  EXPECT_EQ(ReadBack(file), Pattern(700));
  f.WriteStream("Workbook", Pattern(2000));
  EXPECT_EQ(ReadBack(f.SaveToMemory()), Pattern(2000));
}

// ---- reading ------------------------------------------------------------------------------

TEST(CfbRead, UnusedDirectorySlotKeepsLaterNumbers) {
  CfbFile f;
  f.Create();
  f.MakeStream("ab");
  f.MakeStream("cd");
  f.WriteStream("ab", Pattern(5000));
  f.WriteStream("cd", Pattern(6000));
  Bytes file = f.SaveToMemory();
  // Entry 2 moves to slot 3 and slot 2 becomes unused.
  const std::size_t dir = 512 * (f.Header().firstDirectorySector + 1);
  std::copy(file.begin() + dir + 256, file.begin() + dir + 384, file.begin() + dir + 384);
  std::fill(file.begin() + dir + 256, file.begin() + dir + 384, 0);
  ASSERT_EQ(At32(file, dir + 76), 2u);  // root child
  // The link is little-endian and small, so changing its low byte is enough. "cd" is the root's
  // child and carries the link to "ab", so both are reached through slot 3.
  file[dir + 76] = 3;
  CfbFile r;
  ASSERT_TRUE(r.OpenMemory(file.data(), file.size()));
  EXPECT_EQ(r.Find("ab"), 1);
  // Links are slot numbers, so a reader that dropped the empty slot while loading would look for
  // "cd" at 2 and follow wrong links.
  EXPECT_EQ(r.Find("cd"), 3);
  EXPECT_EQ(ReadBack(file, "cd"), Pattern(6000));
  EXPECT_EQ(ReadBack(file, "ab"), Pattern(5000));
}

// Builds a version 4 file (4096-byte sectors) holding one stream, as newer programs write them.
Bytes Version4(const Bytes& stream, bool mini) {
  // The header takes up a full 4096-byte sector, so sector n starts at 4096 * (n + 1). There is
  // one FAT sector of 1024 entries, so a regular stream can have at most 1022 sectors. `mini` must
  // agree with the size, since a reader decides by the 4096-byte cutoff where to look.
  const std::size_t ss = 4096;
  Bytes file(ss, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) { Put32(file.data() + at, v); };
  auto put16 = [&](std::size_t at, std::uint16_t v) { Put16(file.data() + at, v); };
  put32(0, 0xE011CFD0u);
  put32(4, 0xE11AB1A1u);
  put16(0x18, 0x3E);
  put16(0x1A, 4);
  put16(0x1C, 0xFFFE);
  put16(0x1E, 12);
  put16(0x20, 6);
  // The count of directory sectors, a field that version 3 files leave at zero.
  put32(0x28, 1);
  put32(0x2C, 1);
  put32(0x30, 1);
  put32(0x38, 4096);
  put32(0x44, kEnd);
  for (int i = 0; i < 109; ++i) put32(0x4C + 4 * i, i == 0 ? 0 : kFreeSector);
  // sector 0 FAT, 1 directory, then either the stream or (mini) mini FAT 2 and mini stream 3..
  std::vector<std::uint32_t> fat(1024, kFreeSector);
  fat[0] = cfb::kFatSector;
  fat[1] = kEnd;
  const std::size_t streamSectors = (stream.size() + ss - 1) / ss;
  std::uint32_t start;
  std::uint32_t rootStart = kEnd, rootSize = 0;
  Bytes body;
  if (!mini) {
    // Links each sector to the next and ends the last one: 10000 bytes take three sectors, so 2
    // names 3, 3 names 4, and 4 ends the chain.
    for (std::size_t s = 0; s < streamSectors; ++s) fat[2 + s] = s + 1 < streamSectors ? 3 + s : kEnd;
    start = 2;
    body = stream;
    put32(0x3C, kEnd);
  } else {
    fat[2] = kEnd;
    // 3000 bytes need 47 mini sectors, or 3008 bytes, and these fit one 4096-byte sector of the
    // mini stream.
    const std::size_t miniSectors = (stream.size() + 63) / 64;
    const std::size_t miniBytes = miniSectors * 64;
    const std::size_t rootSectors = (miniBytes + ss - 1) / ss;
    for (std::size_t s = 0; s < rootSectors; ++s) fat[3 + s] = s + 1 < rootSectors ? 4 + s : kEnd;
    put32(0x3C, 2);
    put32(0x40, 1);
    // Bytes of 0xFF make free entries, so just the links in use have to be written.
    Bytes miniFat(ss, 0xFF);
    for (std::size_t m = 0; m < miniSectors; ++m)
      Put32(miniFat.data() + 4 * m, m + 1 < miniSectors ? static_cast<std::uint32_t>(m + 1) : kEnd);
    body = miniFat;
    body.insert(body.end(), stream.begin(), stream.end());
    // A mini sector number, counted within the mini stream that starts at sector 3.
    start = 0;
    rootStart = 3;
    rootSize = static_cast<std::uint32_t>(miniBytes);
  }
  Bytes fatSector(ss);
  for (std::size_t i = 0; i < 1024; ++i) Put32(fatSector.data() + 4 * i, fat[i]);
  Bytes dir(ss, 0);
  // Fills one 128-byte entry: name, name length in bytes with terminator, type, colour, left and
  // right siblings, child, start and size. The siblings are set to none, so the root's child link
  // alone leads to the stream.
  auto entry = [&](std::size_t i, std::u16string_view name, std::uint8_t type, std::uint32_t child,
                   std::uint32_t st, std::uint64_t size) {
    std::uint8_t* p = dir.data() + 128 * i;
    for (std::size_t k = 0; k < name.size(); ++k) Put16(p + 2 * k, name[k]);
    Put16(p + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
    p[66] = type;
    p[67] = 1;
    Put32(p + 68, cfb::kNoStream);
    Put32(p + 72, cfb::kNoStream);
    Put32(p + 76, child);
    Put32(p + 116, st);
    Put64(p + 120, size);
  };
  entry(0, u"Root Entry", 5, 1, rootStart, rootSize);
  entry(1, u"Workbook", 2, cfb::kNoStream, start, stream.size());
  // A 4096-byte sector holds 32 entries. Zero would be a link to entry 0, so the links of the
  // unused ones are set to none.
  for (std::size_t i = 2; i < 32; ++i) {
    Put32(dir.data() + 128 * i + 68, cfb::kNoStream);
    Put32(dir.data() + 128 * i + 72, cfb::kNoStream);
    Put32(dir.data() + 128 * i + 76, cfb::kNoStream);
  }
  // The order gives the sector numbers used above: FAT 0, directory 1, body from 2 on. Padding to
  // a full sector follows, since the body may end inside one.
  file.insert(file.end(), fatSector.begin(), fatSector.end());
  file.insert(file.end(), dir.begin(), dir.end());
  file.insert(file.end(), body.begin(), body.end());
  file.resize((file.size() + ss - 1) / ss * ss, 0);
  return file;
}

TEST(CfbRead, Version4FilesWith4096ByteSectors) {
  for (bool mini : {false, true}) {
    const Bytes stream = Pattern(mini ? 3000 : 10000);
    const Bytes file = Version4(stream, mini);
    CfbFile f;
    ASSERT_TRUE(f.OpenMemory(file.data(), file.size())) << mini;
    EXPECT_EQ(f.SectorSize(), 4096u);
    Bytes out;
    ASSERT_EQ(f.ReadStream("Workbook", out), cfb::kOk);
    EXPECT_EQ(out, stream) << mini;
  }
}

TEST(CfbRead, Version4Workbook) {
  // Takes the workbook stream alone and wraps it in 4096-byte sectors, so the workbook layer must
  // read it without relying on the sector size that the writer uses.
  XlsWorkbook book;
  book.CreateBlank(1);
  for (unsigned r = 0; r < 300; ++r) book.SheetAt(0)->CellAt(r, 0)->SetWideText(u"新版");
  const Bytes file = Version4(book.BuildStream(), false);
  XlsWorkbook back;
  ASSERT_TRUE(back.OpenMemory(file.data(), file.size()));
  EXPECT_EQ(back.SheetAt(0)->RowCount(), 300u);
  EXPECT_EQ(*back.SheetAt(0)->FindCell(299, 0)->AsWideText(), u"新版");
}

// ---- hostile files ------------------------------------------------------------------------

struct Damage {
  const char* name;
  std::function<void(Bytes&, const CfbFile&)> apply;
  XlsError error;  // None: the file still opens
};

class CfbDamage : public ::testing::TestWithParam<Damage> {};

// Some damage stops OpenMemory and some appears when the stream is read, so `e` takes the error of
// whichever step failed. A successful read must not give more bytes than the file has.
TEST_P(CfbDamage, FailsCleanlyOrReadsWhatIsSound) {
  CfbFile built;
  Bytes file = OneStream(5000, &built);
  GetParam().apply(file, built);
  CfbFile f;
  const bool opened = f.OpenMemory(file.data(), file.size());
  XlsError e = f.LastError();
  if (opened) {
    Bytes out;
    const int rc = f.ReadStream("Workbook", out);
    e = rc == cfb::kOk ? XlsError::None : f.LastError();
    if (rc == cfb::kOk) {
      EXPECT_LE(out.size(), file.size());
    }
  }
  EXPECT_EQ(e, GetParam().error);
  // A workbook over the same bytes fails for the same reason, or opens (the pattern holds no
  // BOF record, so with no sheets).
  XlsWorkbook book;
  EXPECT_EQ(book.OpenMemory(file.data(), file.size()), GetParam().error == XlsError::None);
  EXPECT_EQ(book.LastError(), GetParam().error);
  EXPECT_EQ(book.SheetCount(), 0u);
}

void Set32(Bytes& b, std::size_t at, std::uint32_t v) { Put32(b.data() + at, v); }
// These two offsets hold for the file OneStream(5000) builds. FAT entry s lies at kFatAt + 4 * s.
// Directory entry 1, the stream, starts at kDirAt + 128, with its siblings at + 68 and + 72, its
// start at + 116 and its size at + 120.
constexpr std::size_t kFatAt = 512;      // sector 0
constexpr std::size_t kDirAt = 512 * 2;  // sector 1

// Entry 6 set to 3 gives 2, 3, 4, 5, 6, 3 and counts as a cycle, while an early end or a foreign
// sector counts as damage. A sibling link to entry 900 is passed over and the stream still opens.
// In LastSectorCutShort the last sector keeps 400 bytes, and the stream needs 5000 - 9 * 512 = 392
// of them.
const Damage kDamages[] = {
    {"TooShort", [](Bytes& b, const CfbFile&) { b.resize(511); }, XlsError::NotCompoundFile},
    {"NoSignature", [](Bytes& b, const CfbFile&) { b[3] = 0; }, XlsError::NotCompoundFile},
    {"OddSectorSize", [](Bytes& b, const CfbFile&) { b[0x1E] = 10; }, XlsError::UnsupportedFormat},
    {"OddMiniSectorSize", [](Bytes& b, const CfbFile&) { b[0x20] = 7; }, XlsError::UnsupportedFormat},
    {"HugeFatCount", [](Bytes& b, const CfbFile&) { Set32(b, 0x2C, 0x7FFFFFFF); }, XlsError::CorruptContainer},
    {"FatSectorOutsideFile", [](Bytes& b, const CfbFile&) { Set32(b, 0x4C, 5000); }, XlsError::CorruptContainer},
    {"CyclicStreamChain", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 6, 3); }, XlsError::CyclicChain},
    {"ChainPointsAtItself", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 2, 2); }, XlsError::CyclicChain},
    {"CyclicDirectoryChain", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 1, 1); }, XlsError::CyclicChain},
    {"DirectoryLoopsToRoot", [](Bytes& b, const CfbFile&) { Set32(b, kDirAt + 128 + 68, 0); }, XlsError::CyclicChain},
    {"DirectoryLoopsToItself", [](Bytes& b, const CfbFile&) { Set32(b, kDirAt + 128 + 72, 1); }, XlsError::CyclicChain},
    {"RootIsNoRoot", [](Bytes& b, const CfbFile&) { b[kDirAt + 66] = 1; }, XlsError::CorruptContainer},
    {"SiblingBeyondDirectory", [](Bytes& b, const CfbFile&) { Set32(b, kDirAt + 128 + 68, 900); }, XlsError::None},
    // The stream lies in sectors 2 to 11; a chain that loses any of them is damaged.
    {"SizeBeyondFile", [](Bytes& b, const CfbFile&) { Set32(b, kDirAt + 128 + 120, 0x7FFFFFF0); }, XlsError::DamagedChain},
    {"ChainLeavesFile", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 5, 70000); }, XlsError::DamagedChain},
    {"FileCutShort", [](Bytes& b, const CfbFile&) { b.resize(512 * 7 + 100); }, XlsError::DamagedChain},
    {"ChainEndsEarly", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 6, kEnd); }, XlsError::DamagedChain},
    {"ChainRunsIntoAFreeEntry", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 6, kFreeSector); }, XlsError::DamagedChain},
    {"ChainCrossesTheDirectory", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 6, 1); }, XlsError::DamagedChain},
    {"ChainCrossesTheFat", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 6, 0); }, XlsError::DamagedChain},
    {"StartBeyondFile", [](Bytes& b, const CfbFile&) { Set32(b, kDirAt + 128 + 116, 5000); }, XlsError::DamagedChain},
    {"NoStartForAStreamWithBytes", [](Bytes& b, const CfbFile&) { Set32(b, kDirAt + 128 + 116, kEnd); }, XlsError::DamagedChain},
    {"DirectoryChainLeavesFile", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 1, 70000); }, XlsError::DamagedChain},
    {"DirectoryChainRunsIntoTheStream", [](Bytes& b, const CfbFile&) { Set32(b, kFatAt + 4 * 1, 2); }, XlsError::DamagedChain},
    {"FatSectorListedTwice", [](Bytes& b, const CfbFile&) { Set32(b, 0x2C, 2); Set32(b, 0x50, 0); }, XlsError::DamagedChain},
    // Layouts other writers leave that lose nothing: a chain longer than its stream needs, and
    // a last sector that the file cuts short after the stream's bytes.
    {"ChainLongerThanTheStream", [](Bytes& b, const CfbFile&) { Set32(b, kDirAt + 128 + 120, 4096); }, XlsError::None},
    {"LastSectorCutShort", [](Bytes& b, const CfbFile&) { b.resize(512 * 12 + 400); }, XlsError::None},
};

INSTANTIATE_TEST_SUITE_P(Hostile, CfbDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CfbHostile, DifatChainThatLoops) {
  // 400 sectors; the header announces 300 FAT sectors, 109 in the header and the rest in a
  // DIFAT sector whose next link is itself.
  Bytes file(512 * 401, 0);
  Put32(file.data(), 0xE011CFD0u);
  Put32(file.data() + 4, 0xE11AB1A1u);
  Put16(file.data() + 0x1A, 3);
  Put16(file.data() + 0x1E, 9);
  Put16(file.data() + 0x20, 6);
  // The header and one DIFAT sector list at most 109 + 127 = 236 FAT sectors, so with 300
  // announced the reader has to follow the next link.
  Put32(file.data() + 0x2C, 300);
  Put32(file.data() + 0x44, 200);
  // Fifty DIFAT sectors are announced, so the count alone would not stop the reader at the second
  // visit.
  Put32(file.data() + 0x48, 50);
  // The last four bytes of a DIFAT sector name the next one; sector 200 starts at 512 * 201.
  Put32(file.data() + 512 * 201 + 508, 200);
  CfbFile f;
  EXPECT_FALSE(f.OpenMemory(file.data(), file.size()));
  EXPECT_EQ(f.LastError(), XlsError::CyclicChain);
}

TEST(CfbHostile, MiniChainThatLoops) {
  CfbFile built;
  Bytes file = OneStream(1000, &built);
  const std::size_t miniFat = 512 * (built.Header().firstMiniFatSector + 1);
  // 1000 bytes use mini sectors 0 to 15. Entry 3 now points to 1, so the chain runs 0, 1, 2, 3, 1.
  // The container still opens, and the loop is reported when the stream is read.
  Set32(file, miniFat + 4 * 3, 1);
  CfbFile f;
  ASSERT_TRUE(f.OpenMemory(file.data(), file.size()));
  Bytes out;
  EXPECT_EQ(f.ReadStream("Workbook", out), cfb::kCorrupt);
  EXPECT_EQ(f.LastError(), XlsError::CyclicChain);
}

TEST(CfbHostile, StreamSizeBeyondTheChainIsRefusedButItsChainStillReads) {
  CfbFile built;
  Bytes file = OneStream(5000, &built);
  Set32(file, kDirAt + 128 + 120, 0x7FFFFFF0);
  CfbFile f;
  ASSERT_TRUE(f.OpenMemory(file.data(), file.size()));
  Bytes out;
  EXPECT_EQ(f.ReadStream("Workbook", out), cfb::kCorrupt);
  EXPECT_EQ(f.LastError(), XlsError::DamagedChain);
  XlsError damage = XlsError::None;
  // The directory's size is of no use here, so the length comes from the chain: ten sectors, 5120
  // bytes. That is 120 more than were written, which is why the comparison below stops at 5000.
  std::unique_ptr<ByteSource> sound = f.OpenSoundPart("Workbook", &damage);
  ASSERT_TRUE(sound);
  EXPECT_EQ(damage, XlsError::DamagedChain);
  ASSERT_EQ(sound->Size(), 10u * 512);
  out.resize(10 * 512);
  ASSERT_EQ(sound->Read(out.data(), out.size()), out.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5000), Pattern(5000));
}

// Returns the bytes of the readable part and passes the reason for a loss on through `damage`. A
// null source gives an empty result, and the buffer is cut to what Read delivered.
Bytes SoundPart(CfbFile& f, const char* name, XlsError* damage) {
  std::unique_ptr<ByteSource> src = f.OpenSoundPart(name, damage);
  if (!src) return {};
  Bytes out(static_cast<std::size_t>(src->Size()));
  out.resize(src->Read(out.data(), out.size()));
  return out;
}

// `n` must not exceed the size of `b`.
Bytes Prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// Two streams "ab" and "cd" of the given sizes, and the built container to find their chains.
Bytes TwoStreams(std::size_t a, std::size_t c, CfbFile& f) {
  // Afterwards `f` still describes the undamaged layout, because the tests change just the
  // returned copy. "ab" becomes directory entry 1 and "cd" entry 2.
  f.Create();
  f.MakeStream("ab");
  f.MakeStream("cd");
  f.WriteStream("ab", Pattern(a));
  f.WriteStream("cd", Pattern(c));
  return f.SaveToMemory();
}

// The n-th sector (or mini sector) of an entry's chain in a built container.
std::uint32_t NthLink(const std::vector<std::uint32_t>& table, std::uint32_t start, int n) {
  // n = 0 gives the start itself. Running past the end of the chain makes at() throw instead of
  // reading outside the table.
  for (int k = 0; k < n; ++k) start = table.at(start);
  return start;
}

TEST(CfbHostile, TwoStreamsOnOneSectorAreBothDamagedFromThere) {
  CfbFile built;
  Bytes file = TwoStreams(5000, 6000, built);
  const std::uint32_t ab = built.Directory()[1].start, cd = built.Directory()[2].start;
  ASSERT_EQ(built.Directory()[2].name, u"cd");
  // cd's third sector links on to ab's fifth.
  Set32(file, kFatAt + 4 * NthLink(built.Fat(), cd, 2), NthLink(built.Fat(), ab, 4));
  CfbFile f;
  ASSERT_TRUE(f.OpenMemory(file.data(), file.size()));
  Bytes out;
  for (const char* name : {"ab", "cd"}) {
    EXPECT_EQ(f.ReadStream(name, out), cfb::kCorrupt) << name;
    EXPECT_EQ(f.LastError(), XlsError::DamagedChain) << name;
  }
  XlsError damage = XlsError::None;
  EXPECT_EQ(SoundPart(f, "ab", &damage), Prefix(Pattern(5000), 4 * 512));
  EXPECT_EQ(damage, XlsError::DamagedChain);
  EXPECT_EQ(SoundPart(f, "cd", &damage), Prefix(Pattern(6000), 3 * 512));
  EXPECT_EQ(damage, XlsError::DamagedChain);
}

TEST(CfbHostile, SoundPartOfAnUndamagedStreamIsTheWholeStream) {
  CfbFile built;
  const Bytes file = TwoStreams(5000, 300, built);
  CfbFile f;
  ASSERT_TRUE(f.OpenMemory(file.data(), file.size()));
  // Starts with an error, so the check below proves that OpenSoundPart resets it to None.
  XlsError damage = XlsError::CyclicChain;
  EXPECT_EQ(SoundPart(f, "ab", &damage), Pattern(5000));
  EXPECT_EQ(damage, XlsError::None);
  // This stream lies in mini sectors, and its part ends at 300 bytes, not at the 320 its five mini
  // sectors hold.
  EXPECT_EQ(SoundPart(f, "cd", &damage), Pattern(300));
  EXPECT_EQ(damage, XlsError::None);
  EXPECT_EQ(f.OpenSoundPart("missing", &damage), nullptr);
}

struct MiniDamage {
  const char* name;
  // Changes the file; `miniFat` is the byte offset of the mini FAT, `built` the container.
  std::function<void(Bytes&, std::size_t miniFat, const CfbFile& built)> apply;
  XlsError ab, cd;  // what opening each stream gives
};

class CfbMiniDamage : public ::testing::TestWithParam<MiniDamage> {};

// "ab" holds 300 bytes in mini sectors 0-4, "cd" 1000 bytes in 5-20; the mini stream's
// 1344 bytes fill three sectors.
TEST_P(CfbMiniDamage, OnlyTheStreamsThatLoseBytesAreRefused) {
  CfbFile built;
  Bytes file = TwoStreams(300, 1000, built);
  // The damage table uses fixed mini sector numbers, so it depends on "cd" starting right after
  // the five of "ab".
  ASSERT_EQ(built.Directory()[2].start, 5u);
  GetParam().apply(file, 512 * (built.Header().firstMiniFatSector + 1), built);
  CfbFile f;
  ASSERT_TRUE(f.OpenMemory(file.data(), file.size()));
  Bytes out;
  // Reduces both outcomes to one value: a successful read counts as None, and LastError is asked
  // after a failure.
  EXPECT_EQ(f.ReadStream("ab", out) == cfb::kOk ? XlsError::None : f.LastError(), GetParam().ab);
  if (GetParam().ab == XlsError::None) {
    EXPECT_EQ(out, Pattern(300));
  }
  EXPECT_EQ(f.ReadStream("cd", out) == cfb::kOk ? XlsError::None : f.LastError(), GetParam().cd);
  if (GetParam().cd == XlsError::None) {
    EXPECT_EQ(out, Pattern(1000));
  }
}

// Mini sector 7 is the third of "cd". Pointing it at 100 stays inside the 128-entry mini FAT
// sector but beyond the 21 mini sectors in use, so the limit has to come from the mini stream.
// Pointing it at 3 claims a mini sector of "ab", and both streams are refused. When the mini
// stream breaks after its first sector, mini sectors 0 to 7 remain: enough for "ab", too few for
// "cd".
const MiniDamage kMiniDamages[] = {
    {"Untouched", [](Bytes&, std::size_t, const CfbFile&) {}, XlsError::None, XlsError::None},
    {"ChainEndsEarly", [](Bytes& b, std::size_t mf, const CfbFile&) { Set32(b, mf + 4 * 7, kEnd); },
     XlsError::None, XlsError::DamagedChain},
    {"ChainLeavesTheMiniStream", [](Bytes& b, std::size_t mf, const CfbFile&) { Set32(b, mf + 4 * 7, 100); },
     XlsError::None, XlsError::DamagedChain},
    {"ChainsCross", [](Bytes& b, std::size_t mf, const CfbFile&) { Set32(b, mf + 4 * 7, 3); },
     XlsError::DamagedChain, XlsError::DamagedChain},
    {"StartBeyondTheMiniStream", [](Bytes& b, std::size_t, const CfbFile&) { Set32(b, kDirAt + 256 + 116, 500); },
     XlsError::None, XlsError::DamagedChain},
    // The mini stream itself ends after its first sector (mini sectors 0-7).
    {"MiniStreamEndsEarly",
     [](Bytes& b, std::size_t, const CfbFile& built) { Set32(b, kFatAt + 4 * built.Directory()[0].start, kEnd); },
     XlsError::None, XlsError::DamagedChain},
    {"MiniStreamCrossesTheFat",
     [](Bytes& b, std::size_t, const CfbFile& built) { Set32(b, kFatAt + 4 * built.Directory()[0].start, 0); },
     XlsError::None, XlsError::DamagedChain},
};

INSTANTIATE_TEST_SUITE_P(Hostile, CfbMiniDamage, ::testing::ValuesIn(kMiniDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CfbHostile, Version4ChainThatEndsEarly) {
  const Bytes stream = Pattern(10000);
  Bytes file = Version4(stream, false);
  // The FAT starts at byte 4096 here. Ending the chain at sector 3 leaves two sectors, 8192 bytes,
  // for a stream of 10000.
  Set32(file, 4096 + 4 * 3, kEnd);  // the stream's sectors are 2, 3 and 4
  CfbFile f;
  ASSERT_TRUE(f.OpenMemory(file.data(), file.size()));
  Bytes out;
  EXPECT_EQ(f.ReadStream("Workbook", out), cfb::kCorrupt);
  EXPECT_EQ(f.LastError(), XlsError::DamagedChain);
}

}  // namespace
}  // namespace vorn
