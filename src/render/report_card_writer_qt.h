#pragma once
// The report cards of 导出学生成绩单: the cards' input made from the session and its class
// figures, drawn by WriteClassCards (render/report_cards.h).

#include <string>
#include <vector>

#include "pages/report_card_writer.h"
#include "render/report_cards.h"

namespace vorn {

class ExamSession;
struct ClassFigures;

// What the cards of the session's latest run show: the paper (every item not voided, grouped by
// its group number), and the students class by class in natural order, each class in
// answer-table order. False with a Chinese reason when the answer table no longer holds the
// run's students.
bool MakeClassCards(const ExamSession& session, const ClassFigures& figures, CardPaper& paper,
                    std::vector<ClassCards>& classes, std::string& error);

class QtReportCardWriter : public ReportCardWriter {
 public:
  // Needs a QGuiApplication when the job is written.
  std::unique_ptr<ReportCardJob> Prepare(const ExamSession& session, const ClassFigures& figures,
                                         std::string& error) override;
};

// Installs one QtReportCardWriter for the whole process (the window calls it at start).
void InstallNativeReportCardWriter();

}  // namespace vorn
