#pragma once
// The report as an OpenDocument text (.odt), written straight from the report's parts: the
// paragraphs with their faces and spacing, the bordered tables with their heading rows (which a
// word processor repeats on every page), the histogram as a PNG at 300 dots per inch, A4 pages
// with 20 mm margins and the page number in the footer. Time and memory are linear in the
// cells; nothing is laid out.

#include <QByteArray>
#include <string>

namespace vorn {

class ReportDocument;

// The package's bytes; empty with `error` set when they cannot be made.
QByteArray WriteReportOdt(const ReportDocument& document, std::string& error);

}  // namespace vorn
