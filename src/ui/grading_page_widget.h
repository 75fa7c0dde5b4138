#pragma once
// 判分环节: the answer grid and, on a second tab, the students' names and classes.

#include "ui/page_widgets.h"

class QTabWidget;

namespace vorn {

class GradingPage;

class GradingPageWidget : public GridPageWidget {
  Q_OBJECT
 public:
  GradingPageWidget(GradingPage& page, UiServices& ui, QWidget* parent = nullptr);
  QTabWidget* Tabs() const { return tabs_; }
  GridView* RosterGrid() const { return roster_; }
  QWidget* FocusTarget() override;

 private:
  QTabWidget* tabs_;
  GridView* roster_;
};

}  // namespace vorn
