#pragma once
// 客观题统计 in the window: the item table, and below it the items whose key looks wrong
// (疑似答案错误), a note of the window only.

#include "ui/page_widgets.h"

class QLabel;

namespace vorn {

class ObjectiveItemsPage;

class ObjectiveItemsPageWidget : public GridPageWidget {
  Q_OBJECT
 public:
  ObjectiveItemsPageWidget(ObjectiveItemsPage& page, UiServices& ui, QWidget* parent = nullptr);
  ~ObjectiveItemsPageWidget() override;
  // Hidden while no item is suspect.
  QLabel* SuspectNote() const { return note_; }

 private:
  void ShowNote();

  ObjectiveItemsPage& items_;
  QLabel* note_;
  int observer_ = 0;
};

}  // namespace vorn
