#pragma once
// The names a sheet may take in a workbook Vorn writes, whatever its format: the rules of the
// spreadsheet programs that open the file, which refuse some names a file could store.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The longest sheet name, in UTF-16 code units (a character beyond the BMP takes two).
inline constexpr std::size_t kMaxSheetNameLength = 31;

// The Chinese reason `utf8Name` cannot name a sheet in a workbook whose other sheets are
// named `taken`; empty when it can. Refused: an empty name, one longer than
// kMaxSheetNameLength (an invalid UTF-8 byte counts as one unit), one holding any of
// [ ] : * ? / \ or a control character (U+0000 to U+001F, U+007F), one that starts or ends
// with an apostrophe, "History", and a name already taken. The last two compare ignoring
// ASCII case only, as the spreadsheet programs do.
std::string SheetNameProblem(std::string_view utf8Name, const std::vector<std::string>& taken);

// Where the writers of every format take a sheet's next cell: rows ascending, columns
// ascending within a row, each cell once (WorkbookSink's contract). Place gives the Chinese
// reason a cell cannot come next, empty when it can, and then counts it as written.
class SheetCellOrder {
 public:
  void Restart() { last_row_ = last_column_ = -1; }
  std::string Place(std::uint32_t row, std::uint32_t column);

 private:
  std::int64_t last_row_ = -1, last_column_ = -1;
};

}  // namespace vorn
