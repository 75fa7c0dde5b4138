#pragma once
// The window's UiServices: real message boxes, file choosers, the row-count dialog, the beep,
// the wait cursor, the title and the clipboard, all through Qt.
//
// For the widget tests the dialog part can be handed to another UiServices (a person scripted
// by the test): messages, choosers, row counts and beeps then go there, while the title, page
// activation and cursor still reach the window and are also passed on for the record.

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

#include "pages/ui_services.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QTableWidget;
class QMessageBox;
class QWidget;

namespace vorn {

class QtUiServices : public UiServices {
 public:
  explicit QtUiServices(UiServices* answering = nullptr);
  ~QtUiServices() override;

  // Dialogs are modal to this window (may be null before the window exists).
  void SetDialogParent(QWidget* parent) { parent_ = parent; }
  // The window shows titles and brings pages to the front through these.
  std::function<void(const std::string&)> on_title;
  std::function<void(int)> on_page_activated;
  std::function<void(const std::string&)> on_status;

  MsgResult ShowMessage(const MessageRequest& request) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  std::optional<int> AskRowCount() override;
  bool ConfirmAnswerImport(const std::string& path, const AnswerImportSummary& summary) override;
  // The RescoreDialog, modal to the window.
  void ShowRescoreComparison(const std::string& summary, const RescoreComparison& comparison,
                             const std::string& save_folder) override;
  bool RunLongWork(const LongWorkRequest& request) override;
  void Beep() override;
  void SetWaitCursor(bool on) override;
  void SetWindowTitle(const std::string& title) override;
  void ShowStatus(const std::string& text) override;
  void PageActivated(int page_number) override;
  void SetClipboardText(const std::string& text) override;
  std::string ClipboardText() override;

  bool WaitCursorShown() const { return wait_cursor_; }

  // The pieces of the dialogs, so that their captions, icons, buttons and filters can be
  // checked without showing them.
  static std::unique_ptr<QMessageBox> BuildMessageBox(const MessageRequest& request,
                                                      QWidget* parent);
  static MsgResult ResultOf(const QMessageBox& box, int standard_button);
  // "EXCEL文件|*.XLS||" -> {"EXCEL文件 (*.XLS)"}; patterns separated by ';' are listed apart.
  static QStringList NameFilters(const std::string& pipe_filter);
  static std::unique_ptr<QFileDialog> BuildFileDialog(const FileDialogRequest& request,
                                                      QWidget* parent);

 private:
  UiServices* answering_;
  QWidget* parent_ = nullptr;
  bool wait_cursor_ = false;
  std::string clipboard_cache_;
  bool clipboard_valid_ = false;
  QMetaObject::Connection clipboard_watch_;
};

// What typing leaves of `text` in a digits-only field: its characters 0-9, in order; `cursor`
// (a position in `text`) moves back by the characters dropped before it.
QString KeepDigits(const QString& text, int& cursor);

// The grading page's 插入行 dialog: caption "选择行数", prompt "请输入要插入的行数:", a digits
// field starting at 1, button "确定". A value outside 1..1000 keeps it open with the range
// message.
class RowCountDialog : public QDialog {
  Q_OBJECT
 public:
  explicit RowCountDialog(QWidget* parent = nullptr);
  QLineEdit* Field() const { return field_; }
  // The accepted value (valid after Accepted).
  int Value() const { return value_; }
  // How the range message is shown; tests replace it.
  std::function<void(const QString&)> show_range_message;
  static constexpr int kMin = 1;
  static constexpr int kMax = 1000;

 public slots:
  void TryAccept();

 private:
  QLineEdit* field_;
  int value_ = 1;
};

// The preview of 导入答案: what the file holds and where each column goes (a table of sheet
// column, header and item), then the warnings; 确定 imports, 取消 leaves the answers as they are.
class AnswerImportDialog : public QDialog {
  Q_OBJECT
 public:
  AnswerImportDialog(const std::string& path, const AnswerImportSummary& summary,
                     QWidget* parent = nullptr);
  QTableWidget* Columns() const { return columns_; }
  QLabel* Counts() const { return counts_; }
  QLabel* Warnings() const { return warnings_; }

 private:
  QTableWidget* columns_;
  QLabel* counts_;
  QLabel* warnings_;
};

}  // namespace vorn
