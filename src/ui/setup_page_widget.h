#pragma once
// 考试设置: the form of the exam setup page. Its group boxes, five grids and the settings line sit
// in layouts that follow the window: the grids share the width and the height the window
// gives, and the form scrolls when the window is smaller (at 1366 x 768 it fits). Tab walks the
// form top to bottom (the objective side, the subjective side, 评分规则, then the settings
// line), skips read-only fields and grids without an editable cell, and leaves a grid after
// its last editable cell.

#include <QStyledItemDelegate>
#include <map>
#include <vector>

#include "pages/paper_setup_page.h"
#include "ui/grid_view.h"
#include "ui/page_widgets.h"

class QLineEdit;
class QScrollArea;

namespace vorn {

class UiServices;

// The 规则 column of the rules table: a list of the five rule words instead of free text.
class RuleChoiceDelegate : public GridDelegate {
  Q_OBJECT
 public:
  using GridDelegate::GridDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class SetupPageWidget : public PageWidget {
  Q_OBJECT
 public:
  SetupPageWidget(PaperSetupPage& page, UiServices& ui, QWidget* parent = nullptr);
  ~SetupPageWidget() override;
  void CommitPendingEdits() override;
  QWidget* FocusTarget() override;

  // The edit or label that shows a field (null for the hidden fields).
  QWidget* FieldWidget(PaperSetupPage::Field field) const;
  QLineEdit* FieldEdit(PaperSetupPage::Field field) const;
  GridView* GridFor(PaperSetupPage::SetupGrid grid) const;
  QWidget* Form() const { return form_; }
  QScrollArea* ScrollArea() const { return scroll_; }
  // Every widget Tab may stop at, in form order (reachable or not at the moment).
  const std::vector<QWidget*>& TabStops() const { return stops_; }
  // Whether Tab stops at `w` now: visible, enabled, not read-only, and for a grid one with an
  // editable cell.
  bool IsTabStop(const QWidget* w) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowField(PaperSetupPage::Field field);
  bool DigitKeyFilter(QObject* watched, QEvent* event);
  // Tab and Shift+Tab on a stop: true when handled here (the focus moved).
  bool TabKey(QWidget* from, bool forward);
  // Moves the focus to the next reachable stop after `from` (before it, backwards); false at
  // the end of the form.
  bool FocusNextStop(QWidget* from, bool forward);

  PaperSetupPage& setup_;
  QScrollArea* scroll_;
  QWidget* form_;
  std::map<PaperSetupPage::Field, QWidget*> fields_;
  std::map<PaperSetupPage::SetupGrid, GridView*> grid_by_grid_;
  std::vector<QWidget*> stops_;
};

}  // namespace vorn
