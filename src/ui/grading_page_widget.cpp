#include "ui/grading_page_widget.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "pages/grading_page.h"
#include "ui/grid_view.h"

namespace vorn {

GradingPageWidget::GradingPageWidget(GradingPage& page, UiServices& ui, QWidget* parent)
    : GridPageWidget(page, page.AnswerTable(), ui, parent) {
  auto* box = static_cast<QVBoxLayout*>(layout());
  box->removeWidget(Grid());
  tabs_ = new QTabWidget(this);
  tabs_->setTabPosition(QTabWidget::South);
  tabs_->addTab(Grid(), QStringLiteral("学生答案"));
  roster_ = AddGrid(page.RosterTable(), ui, tabs_);
  tabs_->addTab(roster_, QStringLiteral("学生名单"));
  box->addWidget(tabs_);
  // The roster is built when it comes to the front and followed while it stays there.
  connect(tabs_, &QTabWidget::currentChanged, this, [&page](int index) { page.ShowRoster(index == 1); });
}

QWidget* GradingPageWidget::FocusTarget() {
  return tabs_->currentIndex() == 1 ? static_cast<QWidget*>(roster_) : GridPageWidget::FocusTarget();
}

}  // namespace vorn
