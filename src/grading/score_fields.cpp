#include "grading/score_fields.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"

namespace vorn {

void AppendScoreField(std::string& text, double value) {
  if (!std::isfinite(value)) value = 0.0;
  const std::string f = Fixed2(value);
  if (f.size() < 6) text.append(6 - f.size(), '0');
  text.append(f);
}

std::string ScoreField(double value) {
  std::string s;
  AppendScoreField(s, value);
  return s;
}

std::string_view NextScoreField(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) {
    pos = text.size();
    return {};
  }
  const std::size_t dot = text.find('.', pos);
  const std::size_t end = dot == std::string_view::npos ? text.size() : std::min(dot + 3, text.size());
  std::string_view field = text.substr(pos, end - pos);
  pos = end;
  return field;
}

std::vector<std::string_view> SplitScoreFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < text.size()) fields.push_back(NextScoreField(text, pos));
  return fields;
}

double ScoreFieldValue(std::string_view field) { return RealValue(field); }

}  // namespace vorn
