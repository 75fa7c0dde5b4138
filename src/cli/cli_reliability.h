#pragma once
// The reliability and item quality of the last grading, printed by vorn-cli grade after the
// statistics.

namespace vorn {
class PageFramework;
}

namespace vorn::cli {

// After a blank line: "信度与试题质量", the paper's figures as label TAB value lines, a blank
// line, then the item table (headings first), TAB-separated, one item per line. Prints nothing
// when no student was graded.
void PrintReliability(PageFramework& framework);

}  // namespace vorn::cli
