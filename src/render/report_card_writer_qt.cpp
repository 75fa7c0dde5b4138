#include "render/report_card_writer_qt.h"

#include <algorithm>
#include <map>

#include "exam/answer_table.h"
#include "exam/exam_session.h"
#include "pages/class_figures.h"

namespace vorn {

namespace {

// The base name of the exam's file: "/考试/高一数学期中考试.xls" -> "高一数学期中考试".
std::string ExamName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string GroupNumber(std::string_view key) {
  std::string_view group = key.substr(0, key.find('-'));
  while (group.size() > 1 && group.front() == '0') group.remove_prefix(1);
  return std::string(group);
}

class CardJob : public ReportCardJob {
 public:
  CardPaper paper;
  std::vector<ClassCards> classes;
  std::size_t students = 0;

  std::size_t StudentCount() const override { return students; }
  std::vector<std::string> FileNames() const override {
    std::vector<std::string> names;
    for (const ClassCards& c : classes) names.push_back(c.class_name);
    return ClassCardFileNames(names);
  }
  bool Write(const std::string& folder, std::string& error, const std::atomic<bool>& cancel,
             std::atomic<std::size_t>& done) override {
    return WriteClassCards(folder, paper, classes, &error, &cancel,
                           [&done](std::size_t drawn, std::size_t) { done.store(drawn); });
  }
};

}  // namespace

bool MakeClassCards(const ExamSession& session, const ClassFigures& f, CardPaper& paper,
                    std::vector<ClassCards>& classes, std::string& error) {
  paper = {};
  classes.clear();
  const std::size_t n = f.totals.size();
  const std::size_t k = f.items.size();
  const GridTable& answers = session.Answers();
  if (!f.graded || k != f.item_columns.size() || f.item_scores.size() != n * k ||
      static_cast<std::size_t>(StudentCount(answers)) != n) {
    error = "学生答案在统计后已修改，请重新统计";
    return false;
  }
  // The cards add 学生成绩单 after the title themselves.
  const std::string name = ExamName(session.Definition().GetExamPath());
  paper.title = name.empty() ? std::string("考试") : name;
  paper.grade_size = static_cast<int>(n);

  // The cards' items and groups, in column order; a group is captioned by its number.
  std::vector<std::size_t> kept;     // index into f.items
  std::vector<std::size_t> group_of;  // per kept item
  std::vector<bool> objective_of;
  std::map<std::string, std::size_t> groups;
  for (std::size_t i = 0; i < k; ++i) {
    if (f.items[i].voided) continue;
    const int col = f.item_columns[i];
    const bool objective = ItemKindOf(answers, col) == kObjectiveKind;
    const std::string number = GroupNumber(f.items[i].key);
    auto [it, added] = groups.emplace(number, paper.groups.size());
    if (added)
      paper.groups.push_back({"第" + number + "大题（" + (objective ? "客观题" : "主观题") + "）", 0, objective});
    paper.groups[it->second].max_score += f.items[i].full_score;
    // The maxima are the items' own, so a voided item leaves them as it leaves the paper.
    (objective ? paper.objective_max : paper.subjective_max) += f.items[i].full_score;
    paper.total_max += f.items[i].full_score;
    paper.items.push_back(
        {f.items[i].key, objective ? std::string(StandardAnswerText(answers, col)) : std::string(), f.items[i].full_score});
    kept.push_back(i);
    group_of.push_back(it->second);
    objective_of.push_back(objective);
  }

  const ClassComparison& cmp = f.comparison;
  const ClassGrouping& grouping = cmp.grouping;
  classes.resize(grouping.ClassCount());
  for (std::size_t c = 0; c < grouping.ClassCount(); ++c) {
    ClassCards& cards = classes[c];
    cards.class_name = grouping.names[c];
    cards.item_averages.assign(kept.size(), 0.0);
    const auto members = grouping.Members(c);
    cards.students.reserve(members.size());
    for (const std::uint32_t s : members) {
      StudentCard card;
      card.number = f.numbers[s];
      if (s < f.names.size()) card.name = f.names[s];
      card.total = static_cast<float>(f.totals[s]);
      card.objective = static_cast<float>(f.objective[s]);
      card.subjective = static_cast<float>(f.subjective[s]);
      if (s < cmp.students.size()) {
        card.class_rank = cmp.students[s].class_rank;
        card.grade_rank = cmp.students[s].grade_rank;
      }
      card.group_scores.assign(paper.groups.size(), 0.0f);
      const int row = kAnswerHeaderRows + static_cast<int>(s);
      for (std::size_t j = 0; j < kept.size(); ++j) {
        const std::size_t i = kept[j];
        const float score = f.item_scores[static_cast<std::size_t>(s) * k + i];
        const std::string_view answer = answers.ItemTextView(row, f.item_columns[i]);
        card.AddAnswer(answer, score, MarkFor(answer, score, f.items[i].full_score, objective_of[j]));
        card.group_scores[group_of[j]] += score;
        cards.item_averages[j] += score;
      }
      cards.students.push_back(std::move(card));
    }
    if (!members.empty())
      for (double& a : cards.item_averages) a /= static_cast<double>(members.size());
  }
  return true;
}

std::unique_ptr<ReportCardJob> QtReportCardWriter::Prepare(const ExamSession& session, const ClassFigures& figures,
                                                           std::string& error) {
  auto job = std::make_unique<CardJob>();
  if (!MakeClassCards(session, figures, job->paper, job->classes, error)) return nullptr;
  job->students = figures.totals.size();
  return job;
}

void InstallNativeReportCardWriter() {
  static QtReportCardWriter writer;
  InstallReportCardWriter(&writer);
}

}  // namespace vorn
