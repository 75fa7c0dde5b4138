#pragma once
// The only way a page talks to the person in front of it. The window implements this with real
// dialogs, vorn-cli with stderr and default answers, the tests with a scripted double that
// records what was shown. Every text is UTF-8.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common/work_progress.h"
#include "exam/answer_import.h"
#include "exam/scoring_rules.h"

namespace vorn {

enum class MsgIcon { kNone, kError, kWarning, kQuestion, kInformation };
enum class MsgButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class MsgResult { kOk, kCancel, kYes, kNo };

struct MessageRequest {
  std::string text;
  std::string caption;  // empty: the program's name, "Vorn"
  MsgIcon icon = MsgIcon::kNone;
  MsgButtons buttons = MsgButtons::kOk;
  MsgResult default_button = MsgResult::kOk;
};

struct FileDialogRequest {
  bool save = false;
  std::string title;              // empty: the platform's own title
  // Filter in the pipe form "EXCEL文件|*.XLS||" or "Excel文件(*.xls) |*.xls||": pairs of a shown
  // name and a ';'-separated pattern list. Patterns match file names in any letter case.
  std::string filter;
  std::string default_extension;  // without the dot; may be empty
  std::string initial_name;       // proposed file name (or full path)
  std::string initial_folder;     // empty: the chooser's own choice
  bool confirm_overwrite = false; // save: ask before replacing an existing file
  int selected_filter = 0;        // the filter shown first (0-based pair of `filter`)
  // When set, receives the index of the filter the user left chosen, so a name typed without
  // an extension can be given that filter's.
  int* chosen_filter = nullptr;
};

// Work long enough that the window must stay alive meanwhile: loading, 统计 and 导出 of a
// large exam. `work` runs on another thread; it may read what the pages show (the window only
// repaints meanwhile, nothing is edited) but changes nothing they show: it fills its own
// results, which the caller takes over afterwards on its own thread.
struct LongWorkRequest {
  std::string caption;  // "正在统计…"
  std::function<void(WorkProgress&)> work;
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  // A modal message box; returns the button pressed (the default one when nobody can answer).
  virtual MsgResult ShowMessage(const MessageRequest& request) = 0;

  // The open or save chooser; nullopt when the user cancels. The path keeps its case.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;

  // The row-count dialog of the grading page (caption "选择行数", prompt "请输入要插入的行数:",
  // a whole number 1..1000 starting at 1, button "确定"); nullopt when closed otherwise.
  virtual std::optional<int> AskRowCount() = 0;

  // The mapping of 导入答案 before the answer table changes: which column fills which item,
  // the unknown columns, the items no column fills and the student count of the file at
  // `path`. True for 确定 (the students are replaced), false for 取消.
  virtual bool ConfirmAnswerImport(const std::string& path, const AnswerImportSummary& summary) = 0;

  // 重新评分对比, after a 统计 that moved totals or followed a change of the items or rules:
  // `summary` is one line ("2 名学生的总分发生变化"), `comparison` the students, moved ones
  // first. The window shows it with 复制 and 保存为表格... (whose chooser starts in
  // `save_folder`, the exam's); it changes nothing of the exam. A program without a window may
  // leave it out. `comparison` lives only during the call.
  virtual void ShowRescoreComparison(const std::string& summary, const RescoreComparison& comparison,
                                     const std::string& save_folder) {
    (void)summary;
    (void)comparison;
    (void)save_folder;
  }

  // The short high tone of a refused grid input.
  virtual void Beep() = 0;

  // Shown while the busy counter is above 0.
  virtual void SetWaitCursor(bool on) = 0;

  virtual void SetWindowTitle(const std::string& title) = 0;

  // A short note in the status bar after a command finished ("已提交 2024019001，共 41 人"); it
  // never waits and never asks, so a program without a status bar may drop it.
  virtual void ShowStatus(const std::string& text) { (void)text; }


  // The framework tells the window which page is now in front (after ActivatePage).
  virtual void PageActivated(int page_number) = 0;

  // The clipboard of the grids' cut, copy and paste (tab-separated text).
  virtual void SetClipboardText(const std::string& text) = 0;
  virtual std::string ClipboardText() = 0;

  // ShowMessage with English words for the batch program's log ("No space left on device
  // (ENOSPC)"); everyone else shows the request alone.
  virtual MsgResult ShowMessageWithHint(const MessageRequest& request, const std::string& hint) {
    (void)hint;
    return ShowMessage(request);
  }

  // Runs the work and waits for it: the window with a progress bar and 取消 (shown only when the
  // work takes a while) while it keeps repainting; everyone else on the calling thread. False
  // when 取消 was pressed: the work saw Cancelled() and its results are to be dropped. An
  // exception of the work comes out here, on the caller's thread.
  virtual bool RunLongWork(const LongWorkRequest& request) {
    WorkProgress progress;
    request.work(progress);
    return !progress.Cancelled();
  }

  // Conveniences over ShowMessage.
  void Error(const std::string& text, const std::string& caption) {
    ShowMessage({text, caption, MsgIcon::kError, MsgButtons::kOk, MsgResult::kOk});
  }
  void Error(const std::string& text, const std::string& caption, const std::string& hint) {
    ShowMessageWithHint({text, caption, MsgIcon::kError, MsgButtons::kOk, MsgResult::kOk}, hint);
  }
  // Yes/No question with a question icon, No being the default button; true for Yes.
  bool AskYesNo(const std::string& text, const std::string& caption) {
    return ShowMessage({text, caption, MsgIcon::kQuestion, MsgButtons::kYesNo, MsgResult::kNo}) ==
           MsgResult::kYes;
  }
};

}  // namespace vorn
