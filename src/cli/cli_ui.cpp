/*
 * Answers the program's dialogs without a person: messages are recorded and written to stderr with
 * a word for the icon, the answer taken and an English hint, while choosers and the row-count
 * dialog reply from values the caller set beforehand. ShowMessage is the centre; it builds its
 * line with MessageLine and looks up a hint with MessageHint unless ShowMessageWithHint supplied
 * one. The recorded messages outlive the printing, so a caller can afterwards ask what was shown.
 * Table rows go to stdout, apart from the messages.
 */
#include "cli/cli_ui.h"

#include <cstdio>
#include <string_view>

#include "common/text.h"

namespace vorn::cli {

void PrintTabRow(const std::vector<std::string>& cells) {
  std::string line;
  for (const std::string& c : cells) line += (line.empty() ? "" : "\t") + c;
  std::printf("%s\n", line.c_str());
}

namespace {

// An empty word makes ShowMessage leave out the prefix, so questions and plain information start
// directly with their caption or text.
const char* IconWord(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::kError: return "错误 error";
    case MsgIcon::kWarning: return "警告 warning";
    case MsgIcon::kQuestion: return "";
    case MsgIcon::kInformation: return "";
    case MsgIcon::kNone: return "";
  }
  return "";
}

const char* ButtonWord(MsgResult r) {
  switch (r) {
    case MsgResult::kYes: return "是 (Yes)";
    case MsgResult::kNo: return "否 (No)";
    case MsgResult::kCancel: return "取消 (Cancel)";
    case MsgResult::kOk: return "确定 (OK)";
  }
  return "";
}

}  // namespace

// The caption is compared with the text before its line breaks are replaced. Caption "A" with text
// "x\ny" gives "A: x; y".
std::string MessageLine(const MessageRequest& request) {
  const std::string text = ReplaceAll(request.text, "\n", "; ");
  if (request.caption.empty() || request.caption == request.text) return text;
  return request.caption + ": " + text;
}

std::string MessageHint(const std::string& text) {
  struct Hint {
    std::string_view start;
    const char* hint;
  };
  // Entries are matched against the start of the message, so text that follows, such as a count or
  // a path, does not matter. The first match wins.
  static const Hint kHints[] = {
      {"加载EXCEL文件错误", "the file could not be read as an exam workbook (.xls or .xlsx)"},
      {"学生人数超过Excel 97-2003工作表的上限", "more students or items than an .xls sheet holds; save as .xlsx"},
      {"学生答案中有", "rows without any text in the answer sheet were skipped"},
      {"学生答案第一行的题号与试卷设置不一致", "the answer sheet's header does not match the items; answers are taken by position"},
      {"客观题设置应为第一个SHEET", "the first sheet must be named 客观题标准 (objective items)"},
      {"主观题设置应为第二个SHEET", "the second sheet must be named 主观题标准 (subjective items)"},
      {"学生答题情况应为第三个SHEET", "the third sheet must be named 学生答案 (student answers)"},
      {"保存失败", "the file could not be written"},
      {"报告生成失败", "the PDF/ODT report could not be written; the result workbook is kept"},
      {"无法导入答案文件", "--answers: the file could not be read as .xls, .xlsx, .csv or .txt"},
      {"请先在考试设置中设置试题", "--answers: the exam defines no items to fill"},
      {"学生名单未能读取", "the 学生名单 sheet (names and classes) could not be read; the answers are loaded"},
      {"部分主观题得分高于题目总分", "some subjective scores are above the item's full marks"},
  };
  // A load error names its reason after the prefix; each reason has its own hint.
  static const Hint kLoadHints[] = {
      {": 找不到文件", "no file by that name"},
      {": 是文件夹", "the path is a folder, not an exam workbook"},
      {": 没有读取权限", "this user may not read the file"},
      {": 不是Excel文件", "the file is neither an .xls nor an .xlsx workbook"},
      {": 文件已损坏", "the file is damaged: its container or records do not hold together"},
      {": 不支持的Excel版本", "Excel 95 and older workbooks are not read; save it as .xlsx or .xls"},
      {": 文件已加密", "the workbook is password-protected; remove the password in a spreadsheet program"},
      {": 文件太大", "the workbook holds more than Vorn reads (rows, columns or text)"},
  };
  // This must run before the general table, whose first entry matches the same prefix and would
  // hide the specific reason. "加载EXCEL文件错误: 文件太大" leaves ": 文件太大" to look up; an unlisted reason
  // falls through to the general hint.
  if (StartsWith(text, "加载EXCEL文件错误")) {
    const std::string_view rest = std::string_view(text).substr(std::string_view("加载EXCEL文件错误").size());
    for (const Hint& h : kLoadHints)
      if (StartsWith(std::string(rest), h.start)) return h.hint;
  }
  for (const Hint& h : kHints)
    if (StartsWith(text, h.start)) return h.hint;
  return {};
}

// Goes straight to stderr and is not recorded, so AnyWithIcon and WasShown do not see it.
void PrintError(const std::string& text) { std::fprintf(stderr, "vorn-cli: %s\n", text.c_str()); }

MsgResult CliUi::ShowMessage(const MessageRequest& request) {
  // Recorded before anything else, so the history is complete even when printing is off.
  messages_.push_back(request);
  const bool question = request.buttons == MsgButtons::kYesNo || request.buttons == MsgButtons::kYesNoCancel;
  // answer_yes affects only the two button sets that offer Yes; any other message still returns
  // its default button.
  const MsgResult answer = question && answer_yes ? MsgResult::kYes : request.default_button;
  if (print_messages) {
    std::string line = MessageLine(request);
    const std::string word = IconWord(request.icon);
    if (!word.empty()) line = word + ": " + line;
    if (request.buttons != MsgButtons::kOk)
      line += " [" + std::string(ButtonWord(answer)) + "]";
    std::fprintf(stderr, "%s\n", line.c_str());
    const std::string hint = hint_.empty() ? MessageHint(request.text) : hint_;
    if (!hint.empty()) std::fprintf(stderr, "  hint: %s\n", hint.c_str());
  }
  return answer;
}

MsgResult CliUi::ShowMessageWithHint(const MessageRequest& request, const std::string& hint) {
  // Passed to ShowMessage through the member and cleared afterwards, so the next message does not
  // inherit it. An empty hint falls back to MessageHint.
  hint_ = hint;
  const MsgResult answer = ShowMessage(request);
  hint_.clear();
  return answer;
}

std::optional<std::string> CliUi::ChooseFile(const FileDialogRequest& request) {
  if (!request.save) {
    if (open_path.empty()) return std::nullopt;
    return open_path;
  }
  if (!save_path.empty()) return save_path;
  if (save_to_proposal && !request.initial_name.empty()) {
    // The proposed name may already be a full path.
    if (request.initial_folder.empty() || request.initial_name.find('/') != std::string::npos)
      return request.initial_name;
    // The folder is not empty here, so back() is valid. "/a" and "b.xls" give "/a/b.xls".
    std::string folder = request.initial_folder;
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder + request.initial_name;
  }
  return std::nullopt;
}

std::optional<int> CliUi::AskRowCount() {
  if (row_counts.empty()) return std::nullopt;
  // Each answer is used once: a caller queues one count for every dialog it is about to trigger.
  const int n = row_counts.front();
  row_counts.pop_front();
  return n;
}

bool CliUi::ConfirmAnswerImport(const std::string& path, const AnswerImportSummary& summary) {
  if (!print_messages) return true;
  // The preview's lines in their order (unknown columns, items without a column, a cut-off
  // import), each with a word of English.
  const std::vector<std::string> lines = ImportWarnings(summary);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const char* hint = i < summary.unknown.size() ? "unknown column, not imported"
                       : i < summary.unknown.size() + summary.missing_items.size() ? "no column for this item"
                                                                                    : "rows beyond were not imported";
    std::fprintf(stderr, "警告 warning: %s (%s)\n", lines[i].c_str(), hint);
  }
  std::fprintf(stderr, "导入答案 imported: %s: %d 名学生 students, %d 个空行跳过 empty rows skipped\n",
               path.c_str(), summary.students, summary.skipped_empty_rows);
  return true;
}

// A caller can note the message count before a step and pass it as `from` to judge that step
// alone; an index past the end gives false.
bool CliUi::AnyWithIcon(std::size_t from, MsgIcon icon) const {
  for (std::size_t i = from; i < messages_.size(); ++i)
    if (messages_[i].icon == icon) return true;
  return false;
}

// Needs the whole text to be equal; the caption is not looked at.
bool CliUi::WasShown(const std::string& text) const {
  for (const auto& m : messages_)
    if (m.text == text) return true;
  return false;
}

}  // namespace vorn::cli
