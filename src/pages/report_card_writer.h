#pragma once
// 导出学生成绩单 draws its PDFs in the render layer; the pages hand it the session's class data
// through this interface, which the window installs at start. With none installed the command
// says that no cards can be made.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vorn {

class ExamSession;
struct ClassData;

// The cards of one exam, copied out of the session, so that they can be drawn on another
// thread while the window goes on answering.
class ReportCardJob {
 public:
  virtual ~ReportCardJob() = default;
  virtual std::size_t StudentCount() const = 0;
  // The PDF file of each class inside the folder, in natural order of the classes.
  virtual std::vector<std::string> FileNames() const = 0;
  // Writes one PDF per class into `folder` (see WriteClassCards): nothing changes there on
  // failure or when `cancel` is set. `done` counts the cards drawn. Any thread.
  virtual bool Write(const std::string& folder, std::string& error, const std::atomic<bool>& cancel,
                     std::atomic<std::size_t>& done) = 0;
};

class ReportCardWriter {
 public:
  virtual ~ReportCardWriter() = default;
  // Reads what the cards show from the session and its class data (report/class_report.h, of
  // its latest run); the session's thread. Null with a Chinese reason when there is nothing to
  // print.
  virtual std::unique_ptr<ReportCardJob> Prepare(const ExamSession& session, const ClassData& data,
                                                 std::string& error) = 0;
};

ReportCardWriter* InstalledReportCardWriter();
void InstallReportCardWriter(ReportCardWriter* writer);  // not owned

}  // namespace vorn
