#pragma once
// The native report (PDF, ODT) is drawn by the render layer; the core export hands it the
// report's data through this interface, which vorn and vorn-cli install at start. With none
// installed the export writes no native report.

#include <string>
#include <vector>

#include "common/file_errors.h"
#include "report/report_data.h"

namespace vorn {

enum ReportFormats : unsigned { kReportNone = 0, kReportPdf = 1, kReportOdt = 2, kReportBoth = 3 };

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  // Writes BASE.pdf and/or BASE.odt (BASE = the result workbook's path without ".xls").
  // False with a Chinese reason in `error` when a file could not be written.
  virtual bool Write(const ReportData& data, const std::string& base_path, unsigned formats,
                     std::string& error) = 0;
  // The cause of the first file of the last Write that could not be written (none when every
  // file was, or when one failed before writing, e.g. a name that is the exam's).
  virtual SaveFailure LastSaveFailure() const { return {}; }
};

ReportWriter* InstalledReportWriter();
void InstallReportWriter(ReportWriter* writer);  // not owned
unsigned ReportFormatsSetting();                 // kReportBoth unless changed
void SetReportFormatsSetting(unsigned formats);

}  // namespace vorn
