#include "ui/setup_page_widget.h"

#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "exam/scoring_rules.h"
#include "ui/fonts.h"
#include "ui/qt_ui_services.h"

namespace vorn {

namespace {

using Field = PaperSetupPage::Field;
using SetupGrid = PaperSetupPage::SetupGrid;

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString U(const char* s) { return QString::fromUtf8(s); }

// The first (last, backwards) editable cell of a grid after (before) `from` in row order; an
// invalid index when there is none. An invalid `from` starts at the grid's edge.
QModelIndex EditableCell(const GridView& grid, const QModelIndex& from, bool forward) {
  const GridTable& t = grid.Table();
  const int rows = grid.Model()->rowCount();
  const int cols = grid.Model()->columnCount();
  if (rows <= 0 || cols <= 0 || !t.IsEditable()) return {};
  long long pos = from.isValid() ? static_cast<long long>(from.row()) * cols + from.column()
                                 : (forward ? -1 : static_cast<long long>(rows) * cols);
  const long long end = static_cast<long long>(rows) * cols;
  for (pos += forward ? 1 : -1; pos >= 0 && pos < end; pos += forward ? 1 : -1) {
    const int r = static_cast<int>(pos / cols);
    const int c = static_cast<int>(pos % cols);
    if (t.IsCellEditable(r, c)) return grid.Model()->index(r, c);
  }
  return {};
}

QGroupBox* Box(const char* title, QLayout* inside) {
  auto* box = new QGroupBox(U(title));
  // Tight margins: at 1366 x 768 the whole form, settings line included, fits without scrolling.
  inside->setContentsMargins(6, 4, 6, 4);
  inside->setSpacing(4);
  box->setLayout(inside);
  return box;
}

// Widens the columns of a grid in proportion to their content widths until they fill the
// view; a view narrower than the contents keeps the content widths and scrolls.
void FillWidth(GridView* view) {
  view->AutoSizeColumns();
  const int cols = view->Model()->columnCount();
  int sum = 0;
  for (int c = 0; c < cols; ++c) sum += view->columnWidth(c);
  const int avail = view->viewport()->width() - 1;
  if (cols == 0 || sum <= 0 || avail <= sum) return;
  int given = 0;
  for (int c = 0; c < cols; ++c) {
    const int w = view->columnWidth(c);
    const int wider = c + 1 == cols ? avail - given : static_cast<int>(static_cast<long long>(w) * avail / sum);
    given += wider;
    if (wider != w) view->setColumnWidth(c, wider);
  }
}

}  // namespace

// ---- RuleChoiceDelegate ------------------------------------------------------------------

QWidget* RuleChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex&) const {
  auto* combo = new QComboBox(parent);
  for (const std::string& word : PaperSetupPage::RuleChoices()) combo->addItem(Q(word));
  // A choice made with the mouse or Enter is the end of the edit, as Enter is in a text cell.
  connect(combo, &QComboBox::activated, this, [this, combo] {
    auto* self = const_cast<RuleChoiceDelegate*>(this);
    emit self->commitData(combo);
    emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
  });
  return combo;
}

void RuleChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* combo = qobject_cast<QComboBox*>(editor);
  if (!combo) return;
  // An empty cell is 全对, the first choice.
  combo->setCurrentIndex(std::max(0, combo->findText(index.data(Qt::EditRole).toString().trimmed())));
}

void RuleChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) model->setData(index, combo->currentText(), Qt::EditRole);
}

// ---- SetupPageWidget ---------------------------------------------------------------------

SetupPageWidget::SetupPageWidget(PaperSetupPage& page, UiServices& ui, QWidget* parent)
    : PageWidget(page, parent), setup_(page) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  outer->addWidget(scroll_);

  form_ = new QWidget;
  const QFont font = SongTiFont(9);
  form_->setFont(font);
  const QFontMetrics fm(font);

  // One label and its field; edits are as wide as a few digits, labels as their text.
  const auto make_field = [&](Field field, QBoxLayout* row) {
    const PaperSetupPage::FieldInfo& info = PaperSetupPage::InfoOf(field);
    auto* label = new QLabel(U(info.label));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QWidget* w;
    if (info.editable || field == Field::kHistogramSegmentCount) {
      auto* edit = new QLineEdit;
      edit->setReadOnly(!info.editable);
      edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      const int chars = field == Field::kSubjectiveSegmentCount || field == Field::kHistogramInterval ? 5 : 8;
      edit->setFixedWidth(fm.horizontalAdvance(QLatin1Char('0')) * chars + 12);
      // A read-only field takes a click (to copy its text) but is no Tab stop.
      if (!info.editable) edit->setFocusPolicy(Qt::ClickFocus);
      edit->installEventFilter(this);
      const bool digits_only = info.digits_only && info.editable;
      connect(edit, &QLineEdit::textEdited, this, [this, &ui, edit, field, digits_only](const QString& text) {
        // The key filter keeps typing to digits; a paste, a drop or an undo arrives here whole
        // and keeps its digits only, with the beep of a refused key.
        if (digits_only) {
          int cursor = edit->cursorPosition();
          const QString digits = KeepDigits(text, cursor);
          if (digits != text) {
            ui.Beep();
            edit->setText(digits);
            edit->setCursorPosition(cursor);
            setup_.TypeFieldText(field, digits.toStdString());
            return;
          }
        }
        setup_.TypeFieldText(field, text.toStdString());
      });
      connect(edit, &QLineEdit::editingFinished, this, [this, field] { setup_.FinishFieldEdit(field); });
      w = edit;
    } else {
      auto* value = new QLabel;
      value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      value->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("00000.00")));
      w = value;
    }
    w->setObjectName(QStringLiteral("field%1").arg(static_cast<int>(field)));
    label->setBuddy(w);
    row->addWidget(label);
    row->addWidget(w);
    fields_[field] = w;
    return w;
  };

  const auto make_grid = [&](SetupGrid which) -> GridView* {
    GridTable* table = setup_.GridOf(which);
    if (!table) return nullptr;
    GridView* view = AddGrid(*table, ui, form_);
    // The setup page's grids keep copy but not the grid's own cut and paste.
    view->SetClipboardEditing(false);
    view->setMinimumHeight(fm.height() * 4);
    view->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('0')) * 24);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // After the grid's own sizing of its columns (connected before), they are widened to fill.
    const auto fill = [view] { QMetaObject::invokeMethod(view, [view] { FillWidth(view); }, Qt::QueuedConnection); };
    connect(view->Model(), &GridModel::redrawRequested, view, fill);
    connect(view->Model(), &GridModel::shapeChanged, view, fill);
    grid_by_grid_[which] = view;
    return view;
  };

  // One side of the paper: its counts, its group grid, its item grid.
  const auto make_side = [&](const char* title, const char* counts_title, const char* groups_title,
                             const char* items_title, Field count, Field start, Field total, SetupGrid groups,
                             SetupGrid items) {
    auto* counts = new QHBoxLayout;
    QWidget* first = make_field(count, counts);
    make_field(start, counts);
    make_field(total, counts);
    counts->addStretch(1);
    auto* side = new QVBoxLayout;
    side->addWidget(Box(counts_title, counts));
    auto* g = new QVBoxLayout;
    GridView* group_grid = make_grid(groups);
    g->addWidget(group_grid);
    side->addWidget(Box(groups_title, g), 2);
    auto* i = new QVBoxLayout;
    GridView* item_grid = make_grid(items);
    i->addWidget(item_grid);
    side->addWidget(Box(items_title, i), 3);
    stops_.insert(stops_.end(), {first, fields_[start], group_grid, item_grid});
    return Box(title, side);
  };

  auto* top = new QHBoxLayout;
  top->addWidget(make_side("客观题设置", "客观题大题数设置", "客观题大题设置", "客观题小题设置",
                           Field::kObjectiveGroupCount, Field::kObjectiveStartNumber, Field::kObjectiveTotal,
                           SetupGrid::kObjectiveGroups, SetupGrid::kObjectiveItems),
                 5);
  top->addWidget(make_side("主观题设置", "主观题大题数设置", "主观题大题设置", "主观题小题设置",
                           Field::kSubjectiveGroupCount, Field::kSubjectiveStartNumber, Field::kSubjectiveTotal,
                           SetupGrid::kSubjectiveGroups, SetupGrid::kSubjectiveItems),
                 4);
  {
    auto* rules = new QVBoxLayout;
    GridView* grid = make_grid(SetupGrid::kRules);
    grid->setItemDelegateForColumn(static_cast<int>(RuleColumn::kRule), new RuleChoiceDelegate(grid));
    rules->addWidget(grid, 1);
    auto* hint = new QLabel;
    hint->setObjectName(QStringLiteral("rulesHint"));
    // A long reason must not widen the form; the tooltip holds it whole.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rules->addWidget(hint);
    // The hint, or what keeps a row from being in force, after every change of the table.
    const auto show_notice = [this, hint] {
      const std::string& notice = setup_.RulesNotice();
      hint->setText(notice.empty() ? U("插入行添加规则，删除行删去所选规则") : Q(notice));
      hint->setToolTip(notice.empty() ? U("题号写小题号（如 1-2）或大题号（如 1：该大题的每道客观题）") : Q(notice));
      hint->setStyleSheet(notice.empty() ? QStringLiteral("color: #404040;") : QStringLiteral("color: #8b0000;"));
    };
    connect(grid->Model(), &GridModel::redrawRequested, hint, show_notice);
    connect(grid->Model(), &GridModel::shapeChanged, hint, show_notice);
    show_notice();
    top->addWidget(Box("评分规则", rules), 4);
    stops_.push_back(grid);
  }

  // The settings line under both sides.
  auto* settings = new QHBoxLayout;
  make_field(Field::kPaperTotal, settings);
  settings->addSpacing(fm.horizontalAdvance(QLatin1Char('0')) * 2);
  stops_.push_back(make_field(Field::kHistogramInterval, settings));
  settings->addWidget(new QLabel(QStringLiteral("分")));
  for (Field f : {Field::kHistogramSegmentCount, Field::kPassLine, Field::kExcellenceLine, Field::kLowScoreLine,
                  Field::kSubjectiveSegmentCount}) {
    settings->addSpacing(fm.horizontalAdvance(QLatin1Char('0')));
    QWidget* w = make_field(f, settings);
    if (PaperSetupPage::InfoOf(f).editable) stops_.push_back(w);
  }
  settings->addStretch(1);

  auto* main = new QVBoxLayout(form_);
  main->addLayout(top, 1);
  main->addLayout(settings);
  scroll_->setWidget(form_);

  // Qt's own chain in the same order, for what this widget does not handle itself.
  for (std::size_t i = 1; i < stops_.size(); ++i) QWidget::setTabOrder(stops_[i - 1], stops_[i]);

  setup_.SetFieldListener([this](Field field) { ShowField(field); });
  for (const PaperSetupPage::FieldInfo& info : PaperSetupPage::FieldTable()) ShowField(info.field);
}

SetupPageWidget::~SetupPageWidget() { setup_.SetFieldListener({}); }

void SetupPageWidget::ShowField(Field field) {
  auto it = fields_.find(field);
  if (it == fields_.end()) return;
  const QString text = Q(setup_.FieldText(field));
  if (auto* edit = qobject_cast<QLineEdit*>(it->second)) {
    if (edit->text() != text) {
      // Keep the caret where the user types when the page only echoes the text back.
      const int pos = edit->cursorPosition();
      edit->setText(text);
      edit->setCursorPosition(std::min<int>(pos, static_cast<int>(text.size())));
    }
  } else if (auto* label = qobject_cast<QLabel*>(it->second)) {
    if (label->text() != text) label->setText(text);
  }
}

QWidget* SetupPageWidget::FieldWidget(Field field) const {
  auto it = fields_.find(field);
  return it == fields_.end() ? nullptr : it->second;
}

QLineEdit* SetupPageWidget::FieldEdit(Field field) const { return qobject_cast<QLineEdit*>(FieldWidget(field)); }

GridView* SetupPageWidget::GridFor(SetupGrid grid) const {
  auto it = grid_by_grid_.find(grid);
  return it == grid_by_grid_.end() ? nullptr : it->second;
}

void SetupPageWidget::CommitPendingEdits() {
  PageWidget::CommitPendingEdits();
  // A count typed and not yet confirmed reacts before any command runs.
  for (const PaperSetupPage::FieldInfo& info : PaperSetupPage::FieldTable()) {
    if (info.finish_reacts) setup_.FinishFieldEdit(info.field);
  }
}

QWidget* SetupPageWidget::FocusTarget() {
  if (QLineEdit* e = FieldEdit(Field::kObjectiveGroupCount)) return e;
  return PageWidget::FocusTarget();
}

bool SetupPageWidget::IsTabStop(const QWidget* w) const {
  if (!w || !w->isEnabled() || !w->isVisibleTo(form_) || !(w->focusPolicy() & Qt::TabFocus)) return false;
  if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return !edit->isReadOnly();
  if (const auto* grid = qobject_cast<const GridView*>(w)) return EditableCell(*grid, {}, true).isValid();
  return true;
}

bool SetupPageWidget::FocusNextStop(QWidget* from, bool forward) {
  auto it = std::find(stops_.begin(), stops_.end(), from);
  if (it == stops_.end()) return false;
  std::ptrdiff_t i = it - stops_.begin();
  for (i += forward ? 1 : -1; i >= 0 && i < static_cast<std::ptrdiff_t>(stops_.size()); i += forward ? 1 : -1) {
    QWidget* next = stops_[static_cast<std::size_t>(i)];
    if (!IsTabStop(next)) continue;
    if (auto* grid = qobject_cast<GridView*>(next)) {
      // A grid is entered at its first editable cell (its last, backwards).
      grid->selectionModel()->setCurrentIndex(EditableCell(*grid, {}, forward),
                                              QItemSelectionModel::ClearAndSelect);
    }
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    scroll_->ensureWidgetVisible(next, 8, 8);
    return true;
  }
  return false;
}

bool SetupPageWidget::TabKey(QWidget* from, bool forward) {
  if (auto* grid = qobject_cast<GridView*>(from)) {
    const QModelIndex next = EditableCell(*grid, grid->currentIndex(), forward);
    if (next.isValid()) {
      grid->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
      grid->scrollTo(next);
      return true;
    }
  }
  return FocusNextStop(from, forward);
}

bool SetupPageWidget::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (event->type() == QEvent::Resize && w) {
    for (const auto& [which, grid] : grid_by_grid_)
      if (grid->viewport() == w) FillWidth(grid);
    return PageWidget::eventFilter(watched, event);
  }
  // Cell editors open inside a grid's viewport; Tab in one at the grid's last cell leaves the
  // grid as it does outside the editor, instead of wrapping to its first cell.
  if (event->type() == QEvent::ChildAdded) {
    QObject* child = static_cast<QChildEvent*>(event)->child();
    for (const auto& [which, grid] : grid_by_grid_) {
      if (grid->viewport() != watched || !child->isWidgetType()) continue;
      // Filters run last-installed first: ours goes on after the delegate's, which the view
      // installs once the editor exists.
      QPointer<QObject> editor(child);
      QMetaObject::invokeMethod(
          this,
          [this, editor] {
            if (!editor) return;
            editor->removeEventFilter(this);
            editor->installEventFilter(this);
          },
          Qt::QueuedConnection);
    }
    return PageWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::FocusIn && w) {
    // 插入行 and 删除行 follow the grid the user works in; any other stop is not the rules.
    SetupGrid current = SetupGrid::kObjectiveGroups;
    for (const auto& [which, grid] : grid_by_grid_)
      if (grid == w || w->parentWidget() == grid->viewport()) current = which;  // a cell editor is its grid
    setup_.SetCurrentGrid(current);
  }
  if (event->type() == QEvent::KeyPress && w) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const bool backtab = key->key() == Qt::Key_Backtab ||
                         (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    auto* grid = qobject_cast<GridView*>(w);
    if ((tab || backtab) && (!grid || !grid->HasOpenEditor())) {
      if (TabKey(w, !backtab)) return true;
    }
    if (tab || backtab) {
      for (const auto& [which, g] : grid_by_grid_) {
        if (w->parentWidget() != g->viewport()) continue;
        // Within the grid the editor's own Tab moves on; at its edge the edit ends here.
        if (EditableCell(*g, g->currentIndex(), !backtab).isValid()) break;
        g->CommitEdit();
        if (FocusNextStop(g, !backtab)) return true;
        break;
      }
    }
    if (qobject_cast<QLineEdit*>(w) && DigitKeyFilter(watched, event)) return true;
  }
  return PageWidget::eventFilter(watched, event);
}

bool SetupPageWidget::DigitKeyFilter(QObject* watched, QEvent* event) {
  // Digits-only edits take 0-9 from the keyboard and nothing else that would print; the
  // clipboard keys, navigation and editing keys pass.
  Field field{};
  bool found = false;
  for (const auto& [f, w] : fields_) {
    if (w == watched) {
      field = f;
      found = true;
    }
  }
  if (!found || !PaperSetupPage::InfoOf(field).digits_only) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // A pasted count is a finished value: it reacts as soon as the edit has taken it.
  if (key->matches(QKeySequence::Paste)) {
    if (PaperSetupPage::InfoOf(field).finish_reacts)
      QMetaObject::invokeMethod(this, [this, field] { setup_.FinishFieldEdit(field); }, Qt::QueuedConnection);
    return false;
  }
  const QString text = key->text();
  const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  if (!command && !text.isEmpty() && text.at(0).isPrint()) {
    for (QChar c : text) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
        QApplication::beep();
        return true;
      }
    }
  }
  return false;
}

}  // namespace vorn
