#pragma once
// The native report of an export: NAME.pdf (A4, fonts embedded, page numbers in the footer) and
// NAME.odt, both from one ReportDocument. Each file goes through the safe save, so a failed
// write leaves nothing half-written and replaces nothing, and names its cause; the result
// workbook and the exam are never replaced.

#include <QByteArray>
#include <memory>
#include <string>

#include "report/report_writer.h"

class QGuiApplication;

namespace vorn {

class ReportDocument;

class QtReportWriter : public ReportWriter {
 public:
  // Needs a QGuiApplication. Writes each requested format even when the other one failed.
  bool Write(const ReportData& data, const std::string& base_path, unsigned formats,
             std::string& error) override;
  SaveFailure LastSaveFailure() const override { return failure_; }

 private:
  SaveFailure failure_;
};

// The report's bytes, for writing and for tests. Empty with `error` set on failure.
QByteArray RenderReportPdf(ReportDocument& document, std::string& error);
QByteArray RenderReportOdt(ReportDocument& document, std::string& error);

// Why `target` must not be written, or empty: it is (or is the same file as) the exam or the
// result workbook BASE.xls (any letter case of the extension) beside it.
std::string ReportTargetConflict(const std::string& target, const std::string& base_path,
                                 const std::string& exam_path);

// Installs one QtReportWriter for the whole process (the window calls it after making its
// QApplication).
void InstallNativeReportWriter();

// For vorn-cli: the QGuiApplication on the offscreen platform that the report's fonts need,
// with numbers kept locale-free, and the installed writer; both end with this object.
class OffscreenReportSupport {
 public:
  OffscreenReportSupport();
  ~OffscreenReportSupport();
  OffscreenReportSupport(const OffscreenReportSupport&) = delete;
  OffscreenReportSupport& operator=(const OffscreenReportSupport&) = delete;

 private:
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace vorn
