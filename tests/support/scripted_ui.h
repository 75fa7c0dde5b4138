#pragma once
// The one test double of Vorn: a person answering dialogs. It records every message, chooser
// and beep, and answers from queues the test fills; an empty queue gives the default button,
// a cancelled chooser, a cancelled row-count dialog and 确定 on an import preview.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pages/ui_services.h"

namespace vorn::testing {

class ScriptedUi : public UiServices {
 public:
  MsgResult ShowMessage(const MessageRequest& request) override {
    messages.push_back(request);
    if (!answers.empty()) {
      MsgResult r = answers.front();
      answers.pop_front();
      return r;
    }
    return request.default_button;
  }
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
    choosers.push_back(request);
    if (files.empty()) return std::nullopt;
    std::optional<std::string> f = files.front();
    files.pop_front();
    if (f && request.chosen_filter && !filters.empty()) {
      *request.chosen_filter = filters.front();
      filters.pop_front();
    }
    return f;
  }
  std::optional<int> AskRowCount() override {
    ++row_count_dialogs;
    if (row_counts.empty()) return std::nullopt;
    std::optional<int> n = row_counts.front();
    row_counts.pop_front();
    return n;
  }
  bool ConfirmAnswerImport(const std::string& path, const AnswerImportSummary& summary) override {
    import_previews.push_back({path, summary});
    if (import_answers.empty()) return true;
    const bool ok = import_answers.front();
    import_answers.pop_front();
    return ok;
  }
  void ShowRescoreComparison(const std::string& summary, const RescoreComparison& comparison,
                             const std::string& save_folder) override {
    rescore_comparisons.push_back({summary, comparison, save_folder});
  }
  // The work runs here; a `true` at the front of cancel_works presses 取消 before it starts,
  // so the work meets Cancelled() at its first check.
  bool RunLongWork(const LongWorkRequest& request) override {
    long_works.push_back(request.caption);
    WorkProgress progress;
    if (!cancel_works.empty()) {
      if (cancel_works.front()) progress.Cancel();
      cancel_works.pop_front();
    }
    request.work(progress);
    long_work_permille.push_back(progress.Permille());
    return !progress.Cancelled();
  }
  void Beep() override { ++beeps; }
  void SetWaitCursor(bool on) override { wait_cursor_changes.push_back(on); }
  void SetWindowTitle(const std::string& t) override { title = t; }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void PageActivated(int page) override { activations.push_back(page); }
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  std::string ClipboardText() override { return clipboard; }

  // The texts of all messages shown so far, in order.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }
  const MessageRequest* LastMessage() const { return messages.empty() ? nullptr : &messages.back(); }

  // What the test scripts.
  std::deque<MsgResult> answers;
  std::deque<std::optional<std::string>> files;
  // The file type each answered chooser leaves chosen (its filter index); an empty queue
  // leaves the one the chooser showed first.
  std::deque<int> filters;
  std::deque<std::optional<int>> row_counts;
  std::deque<bool> import_answers;  // 确定 (true) or 取消 of the import previews; none left: 确定
  std::deque<bool> cancel_works;    // 取消 (true) of the long works in turn; none left: run to the end

  // What the program did.
  std::vector<MessageRequest> messages;
  std::vector<FileDialogRequest> choosers;
  std::vector<bool> wait_cursor_changes;
  std::vector<int> activations;
  struct ImportPreview {
    std::string path;
    AnswerImportSummary summary;
  };
  std::vector<ImportPreview> import_previews;
  struct RescoreShown {
    std::string summary;
    RescoreComparison comparison;
    std::string save_folder;
  };
  std::vector<RescoreShown> rescore_comparisons;
  std::string title = "Vorn";
  std::vector<std::string> statuses;  // every status-bar note, in order
  std::vector<std::string> long_works;  // the captions of the long works, in order
  std::vector<int> long_work_permille;  // how far each got by its end (-1: it never said)
  std::string clipboard;
  int beeps = 0;
  int row_count_dialogs = 0;
};

}  // namespace vorn::testing
