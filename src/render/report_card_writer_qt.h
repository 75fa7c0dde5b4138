#pragma once
// The report cards of 导出学生成绩单: the cards of the session's class data (BuildCardSet of
// render/report_cards.h), drawn by WriteClassCards on the core's threads.

#include <string>

#include "pages/report_card_writer.h"

namespace vorn {

class QtReportCardWriter : public ReportCardWriter {
 public:
  // Needs a QGuiApplication when the job is written.
  std::unique_ptr<ReportCardJob> Prepare(const ExamSession& session, const ClassData& data,
                                         std::string& error) override;
};

// Installs one QtReportCardWriter for the whole process (the window calls it at start).
void InstallNativeReportCardWriter();

}  // namespace vorn
