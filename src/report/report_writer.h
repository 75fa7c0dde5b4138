#pragma once
// The native report (PDF, ODT) is drawn by the render layer; the core export hands it the
// report's data through this interface, which vorn and vorn-cli install at start. With none
// installed the export writes no native report.

#include <string>
#include <vector>

namespace vorn {

enum ReportFormats : unsigned { kReportNone = 0, kReportPdf = 1, kReportOdt = 2, kReportBoth = 3 };

// Filled by the export from the same tables that go into the temporary workbook; the report
// helper may extend it.
struct ReportData;

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  // Writes BASE.pdf and/or BASE.odt (BASE = the result workbook's path without ".xls").
  // False with a Chinese reason in `error` when a file could not be written.
  virtual bool Write(const ReportData& data, const std::string& base_path, unsigned formats,
                     std::string& error) = 0;
};

ReportWriter* InstalledReportWriter();
void InstallReportWriter(ReportWriter* writer);  // not owned
unsigned ReportFormatsSetting();                 // kReportBoth unless changed
void SetReportFormatsSetting(unsigned formats);

}  // namespace vorn
