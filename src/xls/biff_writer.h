#pragma once
// Writing a "Workbook" stream: the globals records, a shared string table rebuilt from every
// text cell, and one worksheet substream per sheet with row blocks, INDEX and DBCELL offsets.
// The layout is fixed, so the same workbook always gives the same bytes.

#include <cstdint>
#include <vector>

#include "xls/xls_workbook.h"

namespace vorn {

// False when the stream would not fit the format's 32-bit stream offsets; `out` is then empty.
bool BuildWorkbookStream(XlsWorkbook& book, std::vector<std::uint8_t>& out);

}  // namespace vorn
