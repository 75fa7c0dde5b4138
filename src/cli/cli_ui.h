#pragma once
// The UI services of vorn-cli: nobody sits in front of a batch run, so every message goes to
// standard error as "caption: text" (with a short English hint where one helps), every question
// takes its default button, and the file choosers answer with the paths given on the command
// line (or cancel).

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pages/ui_services.h"

namespace vorn {
class PageFramework;
}

namespace vorn::cli {

// One row of a table on standard output, its cells separated by TAB.
void PrintTabRow(const std::vector<std::string>& cells);

class CliUi : public UiServices {
 public:
  // What the save chooser answers: this path when set; otherwise, when `save_to_proposal` is
  // on, the folder and file name the program proposes; otherwise it cancels.
  std::string save_path;
  bool save_to_proposal = false;
  // What the open chooser answers; empty cancels.
  std::string open_path;
  // Answers of the row-count dialog, in order; none left cancels.
  std::deque<int> row_counts;
  // False: messages are recorded but not printed.
  bool print_messages = true;
  // True: yes/no questions are answered Yes instead of with their default button.
  bool answer_yes = false;

  MsgResult ShowMessage(const MessageRequest& request) override;
  // The hint is printed in place of the one MessageHint would find.
  MsgResult ShowMessageWithHint(const MessageRequest& request, const std::string& hint) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  std::optional<int> AskRowCount() override;
  // Prints the import's warnings and the student count to stderr, and accepts.
  bool ConfirmAnswerImport(const std::string& path, const AnswerImportSummary& summary) override;
  void Beep() override {}
  void SetWaitCursor(bool) override {}
  void SetWindowTitle(const std::string& title) override { title_ = title; }
  void PageActivated(int) override {}
  void SetClipboardText(const std::string& text) override { clipboard_ = text; }
  std::string ClipboardText() override { return clipboard_; }

  // Every message shown so far, in order.
  const std::vector<MessageRequest>& Messages() const { return messages_; }
  // Whether any message from index `from` on has the icon.
  bool AnyWithIcon(std::size_t from, MsgIcon icon) const;
  bool WasShown(const std::string& text) const;

 private:
  std::vector<MessageRequest> messages_;
  std::string title_;
  std::string hint_;  // of the message being shown through ShowMessageWithHint
  std::string clipboard_;
};

// The line vorn-cli prints for a message: "caption: text" (the text alone when the caption is
// empty or the same), line breaks of the text turned into "; ".
std::string MessageLine(const MessageRequest& request);
// A short English hint for the program's known messages; empty when none helps.
std::string MessageHint(const std::string& text);

// "vorn-cli: " and the text, on stderr.
void PrintError(const std::string& text);

// Loads the exam at `path` into the setup page of `fw` as 加载考试 does (after a check that the
// file exists). 0 when the exam is loaded, 1 when it is not or its answer sheet was refused
// (the reason is on stderr). `warned`: the load ended with a warning (a validation message).
int LoadForBatch(PageFramework& fw, CliUi& ui, const std::string& path, bool& warned);

}  // namespace vorn::cli
