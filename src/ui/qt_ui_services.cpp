/*
 * Answers the core's requests to the user with Qt dialogs, the clipboard and the cursor. When
 * another service was given as answering_, questions and clipboard calls go to it and no dialog
 * opens here, while notices such as the beep, the cursor and the status text go to it and also
 * take effect here. Message boxes and file choosers are built in one function and run in another,
 * so they can be examined without blocking. wait_cursor_ is shared by the dialog calls: while it
 * is set, the message, file, import and rescore dialogs put an arrow over the wait cursor. The
 * small dialogs at the end check or present their data and report through accept or reject.
 */
#include "ui/qt_ui_services.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QValidator>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "pages/application.h"
#include "ui/rescore_dialog.h"
#include "ui/long_work_dialog.h"

namespace vorn {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QMessageBox::StandardButton StandardOf(MsgResult r) {
  switch (r) {
    case MsgResult::kOk: return QMessageBox::Ok;
    case MsgResult::kCancel: return QMessageBox::Cancel;
    case MsgResult::kYes: return QMessageBox::Yes;
    case MsgResult::kNo: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

// A dialog opened while the wait cursor is up shows the arrow until it closes.
int ExecWithArrow(QDialog& dialog, bool busy) {
  // Override cursors form a stack, so this push needs exactly one restore; the wait cursor beneath
  // it then shows again.
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  const int result = dialog.exec();
  if (busy) QApplication::restoreOverrideCursor();
  return result;
}

}  // namespace

// answering is kept as a plain pointer and not deleted by the destructor, so it must outlive this
// object.
QtUiServices::QtUiServices(UiServices* answering) : answering_(answering) {
  if (QClipboard* cb = QGuiApplication::clipboard()) {
    // The connection has no receiver object that would end it, and the lambda captures this; that
    // is why the handle is kept for the destructor.
    clipboard_watch_ = QObject::connect(cb, &QClipboard::dataChanged, [this] {
      clipboard_valid_ = false;
    });
  }
}

QtUiServices::~QtUiServices() {
  // The clipboard object belongs to the application and can outlive this one; a later dataChanged
  // would otherwise write into freed memory.
  QObject::disconnect(clipboard_watch_);
  // Takes off the override this object pushed, or the application would keep showing the wait
  // cursor.
  if (wait_cursor_) QApplication::restoreOverrideCursor();
}

// Builds the box without running it, and the caller owns the result. Buttons are set before their
// texts, default and escape role, because button() returns null for one that has not been added.
std::unique_ptr<QMessageBox> QtUiServices::BuildMessageBox(const MessageRequest& request,
                                                           QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(request.caption.empty() ? QString::fromUtf8(kAppTitle) : Q(request.caption));
  box->setText(Q(request.text));
  switch (request.icon) {
    case MsgIcon::kNone: box->setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::kError: box->setIcon(QMessageBox::Critical); break;
    case MsgIcon::kWarning: box->setIcon(QMessageBox::Warning); break;
    case MsgIcon::kQuestion: box->setIcon(QMessageBox::Question); break;
    case MsgIcon::kInformation: box->setIcon(QMessageBox::Information); break;
  }
  QMessageBox::StandardButtons buttons;
  switch (request.buttons) {
    case MsgButtons::kOk: buttons = QMessageBox::Ok; break;
    case MsgButtons::kOkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MsgButtons::kYesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case MsgButtons::kYesNoCancel:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
  }
  box->setStandardButtons(buttons);
  // The Chinese button texts a teacher knows from every other program.
  if (QAbstractButton* b = box->button(QMessageBox::Ok)) b->setText(QStringLiteral("确定"));
  if (QAbstractButton* b = box->button(QMessageBox::Cancel)) b->setText(QStringLiteral("取消"));
  if (QAbstractButton* b = box->button(QMessageBox::Yes)) b->setText(QStringLiteral("是(&Y)"));
  if (QAbstractButton* b = box->button(QMessageBox::No)) b->setText(QStringLiteral("否(&N)"));
  const QMessageBox::StandardButton def = StandardOf(request.default_button);
  // A default that is not among the buttons, such as Ok in a Yes/No box, is passed over and Qt
  // picks one itself.
  if (box->button(def)) box->setDefaultButton(def);
  // Escape answers the safe way: Cancel where there is one, else No, else OK.
  if (box->button(QMessageBox::Cancel)) {
    box->setEscapeButton(QMessageBox::Cancel);
  } else if (box->button(QMessageBox::No)) {
    box->setEscapeButton(QMessageBox::No);
  } else {
    box->setEscapeButton(QMessageBox::Ok);
  }
  return box;
}

// Turns the value returned by exec() into the core's result. The box is needed too, because a
// value that is no known button is answered from the buttons it has, in the same order as the
// escape button: Cancel, No, Ok.
MsgResult QtUiServices::ResultOf(const QMessageBox& box, int standard_button) {
  switch (standard_button) {
    case QMessageBox::Yes: return MsgResult::kYes;
    case QMessageBox::No: return MsgResult::kNo;
    case QMessageBox::Cancel: return MsgResult::kCancel;
    case QMessageBox::Ok: return MsgResult::kOk;
    default: break;
  }
  // Closed by the window manager: the escape answer.
  if (box.button(QMessageBox::Cancel)) return MsgResult::kCancel;
  if (box.button(QMessageBox::No)) return MsgResult::kNo;
  return MsgResult::kOk;
}

MsgResult QtUiServices::ShowMessage(const MessageRequest& request) {
  if (answering_) return answering_->ShowMessage(request);
  auto box = BuildMessageBox(request, parent_);
  const int button = ExecWithArrow(*box, wait_cursor_);
  return ResultOf(*box, button);
}

// Turns a pipe-separated list of names and patterns into Qt name filters. "文本|*.txt;*.csv" gives
// "文本 (*.txt *.csv)", since Qt separates patterns by spaces. One entry comes out per pair, in the
// same order, so an index into the request's filters also fits this list.
QStringList QtUiServices::NameFilters(const std::string& pipe_filter) {
  const QStringList parts = Q(pipe_filter).split(QLatin1Char('|'));
  QStringList out;
  // Steps by pairs; a last name without a pattern part is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString name = parts[i].trimmed();
    const QString patterns = parts[i + 1].trimmed();
    // An empty pair ends the list, as the closing "||" of "文本|*.txt||" produces one.
    if (name.isEmpty() && patterns.isEmpty()) break;
    QStringList list = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : list) p = p.trimmed();
    const QString joined = list.join(QLatin1Char(' '));
    // A name that already shows its patterns in brackets ("Excel文件(*.xls)") keeps them.
    if (name.endsWith(QLatin1Char(')')) && name.contains(QLatin1Char('('))) {
      // For "Excel文件(*.xls)" this cuts out "*.xls"; when it equals the joined patterns, the result
      // is "Excel文件 (*.xls)" instead of the patterns appearing twice. Brackets holding anything
      // else stay part of the name and the patterns are added after them.
      const QString inner = name.mid(name.lastIndexOf(QLatin1Char('(')) + 1).chopped(1).trimmed();
      if (inner.compare(joined, Qt::CaseInsensitive) == 0) {
        out << name.left(name.lastIndexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") +
                   joined + QLatin1Char(')');
        continue;
      }
    }
    out << (name.isEmpty() ? joined : name + QStringLiteral(" (") + joined + QLatin1Char(')'));
  }
  return out;
}

std::unique_ptr<QFileDialog> QtUiServices::BuildFileDialog(const FileDialogRequest& request,
                                                           QWidget* parent) {
  auto dlg = std::make_unique<QFileDialog>(parent);
  // Qt's own chooser everywhere: its pattern match ignores letter case, so *.XLS finds a.xls.
  dlg->setOption(QFileDialog::DontUseNativeDialog, true);
  dlg->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.title.empty()) dlg->setWindowTitle(Q(request.title));
  const QStringList filters = NameFilters(request.filter);
  if (!filters.isEmpty()) {
    dlg->setNameFilters(filters);
    // Index 0 needs no call because Qt starts with the first filter; an index outside the list is
    // ignored and leaves that one chosen.
    if (request.selected_filter > 0 && request.selected_filter < filters.size())
      dlg->selectNameFilter(filters[request.selected_filter]);
  }
  if (!request.default_extension.empty()) dlg->setDefaultSuffix(Q(request.default_extension));
  // With several file types the suffix added to a bare name is that of the type chosen, so the
  // chooser's own question about replacing a file names the file that will be written.
  if (!request.default_extension.empty() && filters.size() > 1) {
    QFileDialog* d = dlg.get();
    // The dialog is also the context object, so the connection ends with it and the captured
    // pointer cannot outlast its target.
    QObject::connect(d, &QFileDialog::filterSelected, d, [d](const QString& filter) {
      const int star = filter.indexOf(QStringLiteral("*."));
      // A filter without "*." leaves the suffix as it was.
      if (star < 0) return;
      int end = star + 2;
      while (end < filter.size() && filter[end].isLetterOrNumber()) ++end;
      // Takes the letters and digits after the first "*.": "Excel (*.xls *.xlsx)" gives "xls".
      // "*.*" gives an empty suffix, so nothing is added to a bare name.
      d->setDefaultSuffix(filter.mid(star + 2, end - star - 2));
    });
  }
  dlg->setOption(QFileDialog::DontConfirmOverwrite, !request.confirm_overwrite);
  if (!request.initial_folder.empty()) dlg->setDirectory(Q(request.initial_folder));
  if (!request.initial_name.empty()) dlg->selectFile(Q(request.initial_name));
  dlg->setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围:"));
  dlg->setLabelText(QFileDialog::FileName, QStringLiteral("文件名:"));
  dlg->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型:"));
  dlg->setLabelText(QFileDialog::Accept, request.save ? QStringLiteral("保存(&S)")
                                                      : QStringLiteral("打开(&O)"));
  dlg->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
  dlg->resize(760, 480);
  // Long Chinese file names need a wide first column in the detail view.
  if (auto* list = dlg->findChild<QTreeView*>(QStringLiteral("treeView"))) list->setColumnWidth(0, 340);
  return dlg;
}

// Returns nothing on cancel or an empty selection, and chosen_filter is then left untouched.
std::optional<std::string> QtUiServices::ChooseFile(const FileDialogRequest& request) {
  if (answering_) return answering_->ChooseFile(request);
  auto dlg = BuildFileDialog(request, parent_);
  const int result = ExecWithArrow(*dlg, wait_cursor_);
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = dlg->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  if (request.chosen_filter) {
    // Rebuilds the same filter list the dialog was given, so the chosen text can be looked up as
    // an index. When two entries have the same text, the first one is reported.
    const int index = NameFilters(request.filter).indexOf(dlg->selectedNameFilter());
    if (index >= 0) *request.chosen_filter = index;
  }
  return files.first().toStdString();
}

std::optional<int> QtUiServices::AskRowCount() {
  if (answering_) return answering_->AskRowCount();
  RowCountDialog dlg(parent_);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.Value();
}

bool QtUiServices::ConfirmAnswerImport(const std::string& path, const AnswerImportSummary& summary) {
  if (answering_) return answering_->ConfirmAnswerImport(path, summary);
  AnswerImportDialog dlg(path, summary, parent_);
  return ExecWithArrow(dlg, wait_cursor_) == QDialog::Accepted;
}

// The dialog also receives this service itself, so what it asks of the user takes the same route
// as other requests.
void QtUiServices::ShowRescoreComparison(const std::string& summary, const RescoreComparison& comparison,
                                         const std::string& save_folder) {
  if (answering_) {
    answering_->ShowRescoreComparison(summary, comparison, save_folder);
    return;
  }
  RescoreDialog dlg(summary, comparison, *this, save_folder, parent_);
  ExecWithArrow(dlg, wait_cursor_);
}

bool QtUiServices::RunLongWork(const LongWorkRequest& request) {
  if (answering_) return answering_->RunLongWork(request);
  return RunWithProgressDialog(parent_, request);
}

// Unlike the questions above, notices are not handed over and finished: the answering service
// hears of them and the local effect still follows.
void QtUiServices::Beep() {
  if (answering_) answering_->Beep();
  QApplication::beep();
}

void QtUiServices::SetWaitCursor(bool on) {
  if (answering_) answering_->SetWaitCursor(on);
  // Repeated calls with the same value do nothing, so at most one override is on the stack. Calls
  // are not counted: after on, on, off the wait cursor is gone.
  if (on == wait_cursor_) return;
  wait_cursor_ = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void QtUiServices::ShowStatus(const std::string& text) {
  if (answering_) answering_->ShowStatus(text);
  // The callback is optional; while no one has set it, the text goes no further here.
  if (on_status) on_status(text);
}

void QtUiServices::SetWindowTitle(const std::string& title) {
  if (answering_) answering_->SetWindowTitle(title);
  if (on_title) on_title(title);
}

void QtUiServices::PageActivated(int page_number) {
  if (answering_) answering_->PageActivated(page_number);
  if (on_page_activated) on_page_activated(page_number);
}

void QtUiServices::SetClipboardText(const std::string& text) {
  if (answering_) {
    answering_->SetClipboardText(text);
    return;
  }
  if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(Q(text));
  // The cache is filled after setText because dataChanged may fire during that call and clear
  // clipboard_valid_; in the other order the fresh text would be marked stale at once. If the
  // signal comes later, the next read just asks the clipboard again.
  clipboard_cache_ = text;
  clipboard_valid_ = true;
}

std::string QtUiServices::ClipboardText() {
  if (answering_) return answering_->ClipboardText();
  // Reading another program's clipboard is a round trip to it; the menus ask often.
  if (!clipboard_valid_) {
    // A missing clipboard reads as empty text, and that is cached as well.
    QClipboard* cb = QGuiApplication::clipboard();
    clipboard_cache_ = cb ? cb->text().toStdString() : std::string();
    clipboard_valid_ = true;
  }
  return clipboard_cache_;
}

// Drops everything but the ASCII digits 0 to 9 and moves the cursor back by one for each dropped
// character before it. "1a2b" with the cursor at 2 becomes "12" with the cursor at 1, still
// between the same digits.
QString KeepDigits(const QString& text, int& cursor) {
  QString digits;
  digits.reserve(text.size());
  // The starting position is kept apart, since cursor changes in the loop while i counts in the
  // original text.
  const int at = cursor;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      digits.append(c);
    } else if (i < at) {
      --cursor;
    }
  }
  return digits;
}

// ---- RowCountDialog --------------------------------------------------------------------

namespace {

// A pasted or dropped text keeps its digits, as if it had been typed; at most nine of them.
class DigitsValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Corrects the text in place and accepts it, so a mixed paste is trimmed rather than refused.
  // Empty text and numbers out of range also pass here; TryAccept deals with those.
  State validate(QString& input, int& pos) const override {
    input = KeepDigits(input, pos);
    if (input.size() > kMaxDigits) {
      input.truncate(kMaxDigits);
      // After the cut the cursor may lie past the end, for example at 12 in a text of 9 digits, so
      // it is pulled back.
      pos = std::min(pos, kMaxDigits);
    }
    return Acceptable;
  }

 private:
  // Nine digits reach 999999999, which still fits a 32-bit int, so the conversion in TryAccept
  // cannot overflow on typed text.
  static constexpr int kMaxDigits = 9;
};

}  // namespace

RowCountDialog::RowCountDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("选择行数"));
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(QStringLiteral("请输入要插入的行数:"), this);
  field_ = new QLineEdit(QStringLiteral("1"), this);
  field_->setValidator(new DigitsValidator(field_));
  field_->selectAll();
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  // As the default button it is pressed by Enter, so the keyboard goes through the same range
  // check as a click.
  ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addWidget(field_, 1);
  row->addWidget(ok);
  layout->addWidget(prompt);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &RowCountDialog::TryAccept);
  // The message is held in a replaceable function, so the range check can run without a modal box.
  show_range_message = [this](const QString& text) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    if (QAbstractButton* b = box.button(QMessageBox::Ok)) b->setText(QStringLiteral("确定"));
    box.exec();
  };
}

// The dialog closes only with a whole number from kMin to kMax. Otherwise it stays open with the
// text selected, so the next typing replaces it, and value_ keeps its earlier value.
void RowCountDialog::TryAccept() {
  bool ok = false;
  const int v = field_->text().toInt(&ok);
  // ok is false for an empty field, which would otherwise read as 0.
  if (!ok || v < kMin || v > kMax) {
    if (show_range_message) {
      show_range_message(QStringLiteral("请输入一个在 %1 和 %2 之间的整数。").arg(kMin).arg(kMax));
    }
    field_->setFocus();
    field_->selectAll();
    return;
  }
  value_ = v;
  accept();
}

// Shows what an import would do before it happens; the dialog changes no answers itself, and the
// caller learns the decision from the exec() result.
AnswerImportDialog::AnswerImportDialog(const std::string& path, const AnswerImportSummary& summary,
                                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("导入答案"));
  auto* layout = new QVBoxLayout(this);
  auto* file = new QLabel(QStringLiteral("文件: %1").arg(Q(path)), this);
  file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(file);

  // Every column of the sheet that found a place, and those that did not, in sheet order.
  struct Line {
    int column;
    std::string header;
    QString target;
  };
  std::vector<Line> lines;
  lines.push_back({summary.number_column, summary.number_header, QStringLiteral("考号")});
  for (const ImportColumn& c : summary.items) lines.push_back({c.column, c.header, Q(c.item_key)});
  for (const ImportColumn& c : summary.unknown) lines.push_back({c.column, c.header, QStringLiteral("(未知, 不导入)")});
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.column < b.column; });
  // A negative column means the sheet has no such column, so no line is shown for it.
  if (summary.name_column >= 0) lines.push_back({summary.name_column, "姓名", QStringLiteral("姓名")});
  if (summary.class_column >= 0) lines.push_back({summary.class_column, "班级", QStringLiteral("班级")});
  // Name and class were appended behind the sorted lines, so a second sort is needed. With the
  // number in column 0, name in 1, class in 2 and items in 3 and 4, the list stood as 0, 3, 4, 1,
  // 2 and becomes 0, 1, 2, 3, 4. Being stable, it puts a name or class line after any other line
  // of the same column.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.column < b.column; });

  columns_ = new QTableWidget(static_cast<int>(lines.size()), 3, this);
  columns_->setHorizontalHeaderLabels({QStringLiteral("列"), QStringLiteral("表头"), QStringLiteral("导入为")});
  columns_->verticalHeader()->hide();
  columns_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const Line& l = lines[static_cast<std::size_t>(i)];
    // The table takes ownership of the items given to setItem, so they are not deleted here.
    columns_->setItem(i, 0, new QTableWidgetItem(Q(SheetColumnName(l.column))));
    columns_->setItem(i, 1, new QTableWidgetItem(Q(l.header)));
    columns_->setItem(i, 2, new QTableWidgetItem(l.target));
  }
  columns_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(columns_, 1);

  QString counts = QStringLiteral("学生人数: %1").arg(summary.students);
  if (summary.skipped_empty_rows > 0) counts += QStringLiteral(", 跳过空行: %1").arg(summary.skipped_empty_rows);
  counts_ = new QLabel(counts, this);
  layout->addWidget(counts_);
  QStringList warnings;
  for (const std::string& w : ImportWarnings(summary)) warnings << Q(w);
  warnings_ = new QLabel(warnings.join(QLatin1Char('\n')), this);
  warnings_->setWordWrap(true);
  // An empty label would still take up room in the layout, so it is hidden when there are no
  // warnings.
  warnings_->setVisible(!warnings.isEmpty());
  layout->addWidget(warnings_);
  layout->addWidget(new QLabel(QStringLiteral("确定后现有的学生答案将被替换。"), this));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  // Accepting is what ConfirmAnswerImport reports as true; Cancel, Escape and closing the window
  // all end as a rejection.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(520, 480);
}

}  // namespace vorn
