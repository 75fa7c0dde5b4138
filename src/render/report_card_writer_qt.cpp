#include "render/report_card_writer_qt.h"

#include <atomic>

#include "exam/answer_table.h"
#include "exam/exam_session.h"
#include "render/report_cards.h"
#include "report/class_report.h"

namespace vorn {

namespace {

class CardJob : public ReportCardJob {
 public:
  CardSet cards;
  std::size_t students = 0;

  std::size_t StudentCount() const override { return students; }
  std::vector<std::string> FileNames() const override {
    std::vector<std::string> names;
    for (const ClassCards& c : cards.classes) names.push_back(c.class_name);
    return ClassCardFileNames(names);
  }
  bool Write(const std::string& folder, std::string& error, const std::atomic<bool>& cancel,
             std::atomic<std::size_t>& done) override {
    return WriteClassCards(folder, cards.paper, cards.classes, &error, &cancel,
                           [&done](std::size_t drawn, std::size_t) { done.store(drawn); });
  }
};

}  // namespace

std::unique_ptr<ReportCardJob> QtReportCardWriter::Prepare(const ExamSession& session, const ClassData& data,
                                                           std::string& error) {
  // The cards show the answers as the table holds them: a table that lost or gained students
  // since the run would put them on the wrong cards.
  if (static_cast<std::size_t>(StudentCount(session.Answers())) != data.totals.size()) {
    error = "学生答案在统计后已修改，请重新统计";
    return nullptr;
  }
  auto job = std::make_unique<CardJob>();
  job->cards = BuildCardSet(session, data);
  job->students = data.totals.size();
  return job;
}

void InstallNativeReportCardWriter() {
  static QtReportCardWriter writer;
  InstallReportCardWriter(&writer);
}

}  // namespace vorn
