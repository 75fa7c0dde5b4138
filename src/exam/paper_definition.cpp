#include "exam/paper_definition.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "common/text.h"

namespace vorn {

namespace {

constexpr std::string_view kFullWidthMinus = "\xEF\xBC\x8D";  // U+FF0D

std::string Pad3(std::string_view s) { return ZeroPad(s, 3); }

std::vector<std::string_view> SplitAtMinus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = text.find('-', start);
    if (pos == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

void ShapeTable(GridTable& t, std::initializer_list<const char*> headers, int fixed_cols) {
  t.SetRowCount(0);
  t.SetColumnCount(static_cast<int>(headers.size()));
  t.SetRowCount(1);
  t.SetFixedRowCount(1);
  t.SetFixedColumnCount(fixed_cols);
  int c = 0;
  for (const char* h : headers) t.SetItemText(0, c++, h);
  t.SetDefaultBkColour(kLightYellow);
}

// Sum of the score column over the item rows whose group row is `group` (every row when
// `group` is negative), each addition rounded to single precision.
float ScoreSum(const GridTable& items, int score_col, int group) {
  float acc = 0.0f;
  for (int r = 1; r < items.GetRowCount(); ++r) {
    if (group >= 0 && items.GetItemData(r, 0) != group) continue;
    acc = static_cast<float>(acc + FloatValue(items.ItemTextView(r, score_col)));
  }
  return acc;
}

bool HasMark(std::string_view s) { return !s.empty() && s.front() == kInvalidAnswerMark; }

// Rebuilds the item rows of one kind from its group table (see RebuildObjectiveItems).
void RebuildItems(const GridTable& groups, GridTable& items, bool objective) {
  if (groups.GetColumnCount() != 3) return;
  long long total = 0;
  for (int g = 1; g < groups.GetRowCount(); ++g)
    total += CountValue(groups.ItemTextView(g, kGroupItemCountCol), kMaxItemsPerGroup);
  items.BeginUpdate();
  items.SetRowCount(static_cast<int>(total) + 1);
  int offset = 0;
  for (int g = 1; g < groups.GetRowCount(); ++g) {
    const int m = CountValue(groups.ItemTextView(g, kGroupItemCountCol), kMaxItemsPerGroup);
    const std::string group_text = groups.GetItemText(g, kGroupNumberCol);
    for (int j = 1; j <= m; ++j) {
      const int r = offset + j;
      // A row whose answer is still marked invalid keeps its visible mark; the answer and its
      // colours stay with the row position, so the mark must too.
      const bool marked = objective && items.GetItemBkColour(r, kObjAnswerCol) == kRed;
      items.SetItemText(r, 0, marked ? std::string(1, kInvalidAnswerMark) + group_text : group_text);
      items.SetItemText(r, 1, FormatInt(j));
      if (objective && items.ItemTextView(r, kObjOptionsCol).empty())
        items.SetItemText(r, kObjOptionsCol, "4");
      items.SetItemData(r, 0, g);
    }
    offset += m;
  }
  items.EndUpdate();
}

void RebuildGroups(GridTable& groups, std::string_view count_text, std::string_view start_text,
                   int cap) {
  const int n = CountValue(count_text, cap);
  const long long s = IntValue(start_text);
  groups.BeginUpdate();
  groups.SetRowCount(n + 1);
  for (int i = 1; i <= n; ++i) {
    groups.SetItemText(i, kGroupNumberCol, FormatInt(s + i - 1));
    groups.SetItemState(i, kGroupTotalCol, groups.GetItemState(i, kGroupTotalCol) | kStateReadOnly);
  }
  groups.EndUpdate();
  groups.AutoSize();
}

// Byte length of the UTF-8 sequence that starts at s[i]; 1 for a byte that starts none.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

// Why a number typed into the definition cannot be one, in the user's words; empty when it
// can. An empty text counts as 0, as everywhere else the definition reads its numbers. The
// whole text must be the number: "12abc" would otherwise be read as 12 without a word.
std::string NumberProblem(std::string_view text, double limit) {
  const std::string t = Trim(text);
  if (t.empty()) return {};
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits > 0 && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    const std::size_t exponent = j;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    if (j > exponent) i = j;
  }
  if (digits == 0 || i != t.size()) return "不是数字";
  const double v = RealValue(t);
  if (!std::isfinite(v)) return "超出数值范围";
  if (v < 0) return "不能为负数";
  if (v > limit) return "不能大于 " + FormatRealTrimmed(limit);
  return {};
}

// "TEXT" quoted for a message, cut after 20 code points so a pasted page stays readable.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t points = 0, i = 0;
  for (; i < text.size() && points < 20; ++points) i += SequenceLength(text, i);
  out.append(text.substr(0, i));
  if (i < text.size()) out += "…";
  return out + "\"";
}

}  // namespace

std::string ItemKey(std::string_view group, std::string_view item) {
  std::string t = ReplaceAll(item, kFullWidthMinus, "-");
  const std::vector<std::string_view> parts = SplitAtMinus(t);
  if (parts.size() == 2) {
    t = Pad3(parts[0]) + "-" + Pad3(parts[1]);
  } else if (parts.size() == 3) {
    t = Pad3(parts[0]) + "-" + Pad3(parts[1]) + "-" + Pad3(parts[2]);
  }
  return Pad3(group) + "-" + Pad3(t);
}

std::string_view GroupTextOfRow(const GridTable& items, int row) {
  std::string_view g = items.ItemTextView(row, 0);
  if (HasMark(g)) g.remove_prefix(1);
  return g;
}

std::string ItemKeyOfRow(const GridTable& items, int row) {
  return ItemKey(GroupTextOfRow(items, row), items.ItemTextView(row, 1));
}

void CopyItemTableWithoutMarks(const GridTable& src, GridTable& dst) {
  dst.SetColumnCount(src.GetColumnCount());
  dst.SetRowCount(src.GetRowCount());
  dst.SetFixedRowCount(src.GetFixedRowCount());
  dst.SetFixedColumnCount(src.GetFixedColumnCount());
  for (int r = 0; r < src.GetRowCount(); ++r) {
    for (int c = 0; c < src.GetColumnCount(); ++c) {
      dst.SetItemText(r, c, c == 0 && r > 0 ? GroupTextOfRow(src, r) : src.ItemTextView(r, c));
      dst.SetItemData(r, c, src.GetItemData(r, c));
    }
  }
}

std::string NormaliseAnswer(std::string_view text) {
  const std::string upper = AsciiUpper(text);
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < upper.size();) {
    const std::size_t len = SequenceLength(upper, i);
    chars.emplace_back(upper.data() + i, len);
    i += len;
  }
  // Byte order of UTF-8 sequences is code point order.
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  std::string out;
  for (std::string_view c : chars) out.append(c);
  return out;
}

PaperDefinition::PaperDefinition() { ResetTables(); }

void PaperDefinition::ResetTables() {
  ShapeTable(objective_groups_, {"大题序号", "小题数量", "大题总分"}, 0);
  ShapeTable(objective_items_, {"大题序号", "小题序号", "标准答案", "小题分值", "选项个数"}, 1);
  ShapeTable(subjective_groups_, {"大题序号", "小题数量", "大题总分"}, 0);
  ShapeTable(subjective_items_, {"大题序号", "小题序号", "小题分值"}, 1);
}

void PaperDefinition::RebuildObjectiveGroups() {
  RebuildGroups(objective_groups_, settings_.objective_group_count,
                settings_.objective_start_number, kMaxObjectiveGroups);
  RebuildObjectiveItems();
}

void PaperDefinition::RebuildSubjectiveGroups() {
  RebuildGroups(subjective_groups_, settings_.subjective_group_count,
                settings_.subjective_start_number, kMaxSubjectiveGroups);
  RebuildSubjectiveItems();
}

void PaperDefinition::RebuildObjectiveItems() {
  if (objective_groups_.GetColumnCount() != 3) return;
  RebuildItems(objective_groups_, objective_items_, true);
  RecalcObjectiveTotals(0);
  objective_items_.AutoSize();
}

void PaperDefinition::RebuildSubjectiveItems() {
  if (subjective_groups_.GetColumnCount() != 3) return;
  RebuildItems(subjective_groups_, subjective_items_, false);
  RecalcSubjectiveTotals(0);
  subjective_items_.AutoSize();
}

void PaperDefinition::RecalcObjectiveTotals(int row) {
  settings_.objective_total = Fixed2(ScoreSum(objective_items_, kObjScoreCol, -1));
  if (row > 0 && row < objective_items_.GetRowCount()) {
    const int g = objective_items_.GetItemData(row, 0);
    objective_groups_.SetItemText(g, kGroupTotalCol, Fixed2(ScoreSum(objective_items_, kObjScoreCol, g)));
  }
  RecalcPaperTotal();
}

void PaperDefinition::RecalcSubjectiveTotals(int row) {
  settings_.subjective_total = Fixed2(ScoreSum(subjective_items_, kSubScoreCol, -1));
  if (row > 0 && row < subjective_items_.GetRowCount()) {
    const int g = subjective_items_.GetItemData(row, 0);
    subjective_groups_.SetItemText(g, kGroupTotalCol,
                                   Fixed2(ScoreSum(subjective_items_, kSubScoreCol, g)));
  }
  RecalcPaperTotal();
}

void PaperDefinition::RecalcPaperTotal() {
  const double sum = RealValue(settings_.objective_total) + RealValue(settings_.subjective_total);
  settings_.paper_total = Fixed2(sum);
  const double p = static_cast<float>(sum);
  settings_.pass_line = Fixed2(std::floor(p * 0.6));
  settings_.excellence_line = Fixed2(std::ceil(p * 0.85));
  settings_.low_score_line = Fixed2(sum * 0.4);
  // The segment count depends on the total as well as the pass line, so it is brought up to
  // date on every recompute, not only when the pass line text happens to change.
  RecalcHistogramSegments();
}

void PaperDefinition::RecalcHistogramSegments() {
  const long long a = IntValue(settings_.paper_total);
  const long long b = IntValue(settings_.pass_line);
  const long long c = IntValue(settings_.histogram_interval);
  const long long count = c <= 0 ? 0 : (a + c - b - 1) / c;
  settings_.histogram_segment_count = FormatInt(count);
}

bool PaperDefinition::ValidatePaper(ItemTypeMap& types, ItemInfoMap& info, std::string& message,
                                    std::string& caption) const {
  types.clear();
  info.clear();
  // Group numbers are unique across both kinds, then item keys; the first duplicate is named
  // with its kind's caption.
  const struct {
    const GridTable& groups;
    const GridTable& items;
    ItemKind kind;
    const char* info_prefix;  // the item info: kind, then option count or score
    int info_col;
    const char* caption;
  } kinds[] = {{objective_groups_, objective_items_, kObjectiveKind, "0-", kObjOptionsCol, "客观题设置有误"},
               {subjective_groups_, subjective_items_, kSubjectiveKind, "1-", kSubScoreCol, "主观题设置有误"}};
  // A duplicate group is named first, but the maps are still filled: a batch run that goes on
  // after the warning then marks every item whose key is unique instead of none.
  std::set<int> groups;
  bool duplicate_group = false;
  for (const auto& k : kinds) {
    for (int r = 1; r < k.groups.GetRowCount() && !duplicate_group; ++r) {
      if (!groups.insert(IntValue(k.groups.ItemTextView(r, kGroupNumberCol))).second) {
        message = FillTemplate("大题号 %s 存在重复", k.groups.ItemTextView(r, kGroupNumberCol));
        caption = k.caption;
        duplicate_group = true;
      }
    }
  }
  for (const auto& k : kinds) {
    for (int r = 1; r < k.items.GetRowCount(); ++r) {
      std::string key = ItemKeyOfRow(k.items, r);
      if (types.count(key)) {
        if (!duplicate_group) {
          message = FillTemplate("小题号 %s 存在重复", key);
          caption = k.caption;
        }
        return false;
      }
      info[key] = k.info_prefix + k.items.GetItemText(r, k.info_col);
      types.emplace(std::move(key), k.kind);
    }
  }
  if (duplicate_group) return false;
  if (types.empty()) {
    message = "试卷没有小题，请先设置客观题或主观题";
    caption = "试卷设置有误";
    return false;
  }
  // Numbers that cannot be: each would give totals, lines or bars that mean nothing (a score
  // of 1e300 makes every total infinite, a pass line of "abc" lets everyone pass).
  for (const auto& k : kinds) {
    const int score_col = k.kind == kObjectiveKind ? int{kObjScoreCol} : int{kSubScoreCol};
    const char* field = k.kind == kObjectiveKind ? "小题分值" : "小题满分";
    const char* kind_name = k.kind == kObjectiveKind ? "客观题" : "主观题";
    for (int r = 1; r < k.items.GetRowCount(); ++r) {
      const std::string_view text = k.items.ItemTextView(r, score_col);
      const std::string problem = NumberProblem(text, kMaxItemScore);
      if (problem.empty()) continue;
      message = std::string(kind_name) + "第 " + FormatInt(r) + " 行 (小题 " + ItemKeyOfRow(k.items, r) +
                ") 的" + field + " " + Quoted(text) + " " + problem;
      caption = k.caption;
      return false;
    }
  }
  const auto setting_fails = [&](const char* name, const std::string& text) {
    const std::string problem = NumberProblem(text, kMaxLineValue);
    if (problem.empty()) return false;
    message = std::string(name) + " " + Quoted(text) + " " + problem;
    caption = "试卷设置有误";
    return true;
  };
  if (setting_fails("及格线", settings_.pass_line) || setting_fails("优秀线", settings_.excellence_line) ||
      setting_fails("低分线", settings_.low_score_line) ||
      setting_fails("直方图成绩间隔", settings_.histogram_interval))
    return false;
  // A line above the total is one nobody reaches; the pass line there also makes the histogram's
  // segment count, computed from it, negative. The line is what the user has to change.
  for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"及格线", settings_.pass_line},
                                   std::pair<const char*, const std::string&>{"优秀线", settings_.excellence_line},
                                   std::pair<const char*, const std::string&>{"低分线", settings_.low_score_line}}) {
    if (RealValue(text) <= RealValue(settings_.paper_total)) continue;
    message = std::string(name) + " " + Quoted(text) + " 高于试卷总分 " + settings_.paper_total;
    caption = "试卷设置有误";
    return false;
  }
  if (setting_fails("直方图段数", settings_.histogram_segment_count) ||
      setting_fails("主观题统计分段数量", settings_.subjective_segment_count))
    return false;
  return true;
}

bool PaperDefinition::IsFullMark() const { return FloatValue(settings_.paper_total) == 100.0f; }

PaperTotals PaperDefinition::GetPaperTotals() const {
  PaperTotals t;
  const float o = FloatValue(settings_.objective_total);
  const float s = FloatValue(settings_.subjective_total);
  const float p = FloatValue(settings_.paper_total);
  if (o > 0) t.objective = o;
  if (s > 0) t.subjective = s;
  if (p > 0) t.paper = p;
  return t;
}

PassLines PaperDefinition::GetPassLines() const {
  return {RealValue(settings_.pass_line), RealValue(settings_.excellence_line)};
}

double PaperDefinition::GetSubjectiveSegmentCount() const {
  const double v = RealValue(settings_.subjective_segment_count);
  return v > 0 ? v : 10.0;
}

HistogramSettings PaperDefinition::GetHistogramSettings() const {
  HistogramSettings h;
  const double p = RealValue(settings_.paper_total);
  const double n = RealValue(settings_.histogram_segment_count);
  if (p > 0) h.paper_total = p;
  if (n > 0) h.segment_count = n;
  return h;
}

std::string SettingNumberProblem(std::string_view text, double limit) { return NumberProblem(text, limit); }

}  // namespace vorn
