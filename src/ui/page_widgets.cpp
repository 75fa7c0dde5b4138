#include "ui/page_widgets.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "pages/page.h"
#include "chart/bar_chart.h"
#include "pages/histogram_page.h"
#include "ui/bar_chart_view.h"
#include "ui/fonts.h"
#include "ui/grid_view.h"
#include "ui/qt_ui_services.h"

namespace vorn {

// ---- PageWidget ------------------------------------------------------------------------

PageWidget::PageWidget(Page& page, QWidget* parent) : QWidget(parent), page_(page) {}

void PageWidget::CommitPendingEdits() {
  for (GridView* g : grids_) g->CommitEdit();
}

QWidget* PageWidget::FocusTarget() {
  return grids_.empty() ? static_cast<QWidget*>(this) : grids_.front();
}

void PageWidget::SetBanner(const QString& text) {
  if (!banner_) {
    if (text.isEmpty()) return;
    auto* box = qobject_cast<QVBoxLayout*>(layout());
    if (!box) return;
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("banner"));
    banner_->setWordWrap(true);
    banner_->setContentsMargins(8, 4, 8, 4);
    // Dark text on light yellow: readable in any style, and unlike the red of refused cells.
    banner_->setStyleSheet(QStringLiteral("QLabel#banner { background: #fff3c4; color: #4a3800; "
                                          "border-bottom: 1px solid #d9c27a; }"));
    box->insertWidget(0, banner_);
  }
  if (banner_->text() != text) banner_->setText(text);
  banner_->setVisible(!text.isEmpty());
}

GridView* PageWidget::AddGrid(GridTable& table, UiServices& ui, QWidget* parent) {
  auto* view = new GridView(table, &page_, ui, parent);
  grids_.push_back(view);
  return view;
}

// ---- GridPageWidget --------------------------------------------------------------------

GridPageWidget::GridPageWidget(Page& page, GridTable& table, UiServices& ui, QWidget* parent)
    : PageWidget(page, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(AddGrid(table, ui, this));
}

QWidget* GridPageWidget::FocusTarget() {
  GridView* grid = Grid();
  const GridTable& t = grid->Table();
  if (!grid->currentIndex().isValid() && t.IsEditable()) {
    for (int r = t.GetFixedRowCount(); r < grid->Model()->rowCount(); ++r) {
      for (int c = t.GetFixedColumnCount(); c < grid->Model()->columnCount(); ++c) {
        if (t.IsCellEditable(r, c)) {
          // Current, not selected: row commands still see no selection.
          grid->selectionModel()->setCurrentIndex(grid->Model()->index(r, c),
                                                  QItemSelectionModel::NoUpdate);
          return grid;
        }
      }
    }
  }
  return grid;
}

// ---- SetupPageWidget -------------------------------------------------------------------

namespace {

using Field = PaperSetupPage::Field;

struct Box {
  const char* title;
  int x, y, w, h;
};
// The form's frames, in dialog units.
constexpr Box kBoxes[] = {
    {"客观题设置", 3, 7, 336, 350},       {"客观题大题数设置", 11, 20, 321, 34},
    {"客观题大题设置", 11, 59, 321, 104}, {"客观题小题设置", 11, 171, 321, 180},
    {"主观题设置", 345, 7, 318, 350},     {"主观题大题数设置", 351, 20, 308, 34},
    {"主观题大题设置", 351, 59, 308, 104}, {"主观题小题设置", 351, 171, 308, 180},
};

struct GridPlace {
  PaperSetupPage::SetupGrid grid;
  int x, y, w, h;
};
constexpr GridPlace kGrids[] = {
    {PaperSetupPage::SetupGrid::kObjectiveGroups, 17, 70, 310, 87},
    {PaperSetupPage::SetupGrid::kObjectiveItems, 17, 184, 310, 160},
    {PaperSetupPage::SetupGrid::kSubjectiveGroups, 356, 70, 298, 87},
    {PaperSetupPage::SetupGrid::kSubjectiveItems, 356, 184, 298, 160},
};

// Each visible field with its label: label rectangle, then the field's rectangle.
struct FieldPlace {
  Field field;
  int lx, ly, lw, lh;
  int x, y, w, h;
};
constexpr FieldPlace kFields[] = {
    {Field::kObjectiveGroupCount, 21, 35, 33, 9, 55, 33, 27, 15},
    {Field::kObjectiveStartNumber, 89, 35, 37, 9, 127, 33, 27, 15},
    {Field::kObjectiveTotal, 162, 35, 21, 8, 188, 35, 45, 8},
    {Field::kSubjectiveGroupCount, 357, 35, 29, 9, 387, 33, 25, 15},
    {Field::kSubjectiveStartNumber, 417, 35, 37, 9, 456, 33, 25, 15},
    {Field::kSubjectiveTotal, 491, 35, 21, 8, 515, 35, 45, 8},
    {Field::kPaperTotal, 14, 366, 37, 8, 53, 366, 24, 8},
    {Field::kHistogramInterval, 92, 366, 61, 8, 156, 363, 17, 15},
    {Field::kHistogramSegmentCount, 196, 366, 45, 8, 244, 363, 26, 15},
    {Field::kPassLine, 281, 366, 29, 8, 312, 363, 25, 15},
    {Field::kExcellenceLine, 346, 366, 29, 8, 376, 363, 25, 15},
    {Field::kSubjectiveSegmentCount, 408, 366, 77, 8, 489, 362, 33, 15},
};

constexpr int kFormWidth = 670;
constexpr int kFormHeight = 385;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Labels are placed by their top edge; the taller edits beside them share their centre line.
QRect LabelRect(const DialogUnits& du, int x, int y, int w, int h, const QFontMetrics& fm) {
  QRect r = du.Rect(x, y, w, h);
  if (r.height() < fm.height()) r.setHeight(fm.height());
  return r;
}

}  // namespace

SetupPageWidget::SetupPageWidget(PaperSetupPage& page, UiServices& ui, QWidget* parent)
    : PageWidget(page, parent), setup_(page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  layout->addWidget(scroll_);

  form_ = new QWidget;
  const QFont font = SongTiFont(9);
  form_->setFont(font);
  const DialogUnits du(font);
  const QFontMetrics fm(font);
  form_->setFixedSize(du.Size(kFormWidth, kFormHeight));

  for (const Box& b : kBoxes) {
    auto* box = new QGroupBox(QString::fromUtf8(b.title), form_);
    box->setGeometry(du.Rect(b.x, b.y, b.w, b.h));
    box->lower();
  }

  for (const GridPlace& g : kGrids) {
    GridTable* table = setup_.GridOf(g.grid);
    if (!table) continue;
    GridView* view = AddGrid(*table, ui, form_);
    // The setup page's grids keep copy but not the grid's own cut and paste.
    view->SetClipboardEditing(false);
    view->setGeometry(du.Rect(g.x, g.y, g.w, g.h));
    grid_by_grid_[g.grid] = view;
  }

  for (const FieldPlace& f : kFields) {
    const PaperSetupPage::FieldInfo& info = PaperSetupPage::InfoOf(f.field);
    auto* label = new QLabel(QString::fromUtf8(info.label), form_);
    label->setGeometry(LabelRect(du, f.lx, f.ly, f.lw, f.lh, fm));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QRect field_rect = du.Rect(f.x, f.y, f.w, f.h);
    QWidget* w;
    if (info.editable || f.field == Field::kHistogramSegmentCount) {
      auto* edit = new QLineEdit(form_);
      edit->setReadOnly(!info.editable);
      edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      if (info.digits_only) edit->installEventFilter(this);
      const Field field = f.field;
      const bool digits_only = info.digits_only;
      connect(edit, &QLineEdit::textEdited, this,
              [this, &ui, edit, field, digits_only](const QString& text) {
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
      connect(edit, &QLineEdit::editingFinished, this,
              [this, field] { setup_.FinishFieldEdit(field); });
      // A label's centre line is that of its edit.
      label->move(label->x(), field_rect.center().y() - label->height() / 2);
      w = edit;
    } else {
      auto* value = new QLabel(form_);
      field_rect.setHeight(std::max(field_rect.height(), fm.height()));
      value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      w = value;
    }
    w->setGeometry(field_rect);
    w->setObjectName(QStringLiteral("field%1").arg(static_cast<int>(info.field)));
    fields_[f.field] = w;
    label->setBuddy(w);
  }
  // The unit after the interval's edit, on the edit's centre line like the other labels.
  {
    auto* unit = new QLabel(QStringLiteral("分"), form_);
    unit->setGeometry(LabelRect(du, 177, 366, 9, 8, fm));
    unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (QWidget* interval = fields_[Field::kHistogramInterval])
      unit->move(unit->x(), interval->geometry().center().y() - unit->height() / 2);
  }
  scroll_->setWidget(form_);

  setup_.SetFieldListener([this](Field field) { ShowField(field); });
  for (const FieldPlace& f : kFields) ShowField(f.field);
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

QLineEdit* SetupPageWidget::FieldEdit(Field field) const {
  return qobject_cast<QLineEdit*>(FieldWidget(field));
}

GridView* SetupPageWidget::GridFor(PaperSetupPage::SetupGrid grid) const {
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

bool SetupPageWidget::eventFilter(QObject* watched, QEvent* event) {
  // Digits-only edits take 0-9 from the keyboard and nothing else that would print; the
  // clipboard keys, navigation and editing keys pass.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A pasted count is a finished value: it reacts as soon as the edit has taken it.
    if (key->matches(QKeySequence::Paste)) {
      for (const auto& [field, w] : fields_) {
        if (w == watched && PaperSetupPage::InfoOf(field).finish_reacts) {
          const PaperSetupPage::Field f = field;
          QMetaObject::invokeMethod(this, [this, f] { setup_.FinishFieldEdit(f); },
                                    Qt::QueuedConnection);
        }
      }
      return PageWidget::eventFilter(watched, event);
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
  }
  return PageWidget::eventFilter(watched, event);
}

// ---- HistogramPageWidget ---------------------------------------------------------------

HistogramPageWidget::HistogramPageWidget(HistogramPage& page, QWidget* parent)
    : PageWidget(page, parent), form_(page), chart_(new BarChartView(page.Chart(), this)) {
  setFocusPolicy(Qt::StrongFocus);
  chart_->setFocusPolicy(Qt::NoFocus);
}

QWidget* HistogramPageWidget::FocusTarget() { return this; }

void HistogramPageWidget::resizeEvent(QResizeEvent* e) {
  PageWidget::resizeEvent(e);
  form_.OnResize(e->size().width(), e->size().height());
  // A histogram built while the pane was hidden (grading runs on another page) has a
  // surface of the pane's old size; stretched, its bars and texts would be distorted. With
  // auto scale on, the surface is made again at the pane's size, with the same bars.
  BarChart& chart = form_.Chart();
  const ChartRect drawing = chart.DrawingRect();
  const int want_w = std::max(chart.BarCount() * BarChart::kPitch, chart.ClientWidth());
  const int want_h = chart.ClientHeight();
  if (chart.AutoScale() && chart.BarCount() > 0 && chart.SurfaceExists() && want_w > 0 &&
      want_h > 0 && (drawing.Width() != want_w || drawing.Height() != want_h)) {
    const std::vector<ChartBar> bars = chart.Bars();
    chart.RemoveAllBarsAndRebuild();
    for (std::size_t i = 0; i < bars.size(); ++i) {
      chart.AddBar(bars[i].value, bars[i].label, bars[i].colour, i + 1 == bars.size());
    }
    chart.Redraw();
  }
  chart_->SyncGeometry();
  chart_->update();
}

}  // namespace vorn
