#include "ui/objective_items_widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "pages/objective_items_page.h"
#include "pages/page_framework.h"

namespace vorn {

ObjectiveItemsPageWidget::ObjectiveItemsPageWidget(ObjectiveItemsPage& page, UiServices& ui, QWidget* parent)
    : GridPageWidget(page, page.ItemTable(), ui, parent), items_(page) {
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("suspectKeyNote"));
  note_->setWordWrap(true);
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The orange of the flagged cells, with dark text whatever the desktop's colours.
  note_->setStyleSheet(QStringLiteral("QLabel { background: #FFE0B2; color: #000000; padding: 4px; }"));
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->addWidget(note_);
  // The page's own observer came first, so its note is up to date when this one is told.
  observer_ = page.Framework().Session().AddObserver([this](SessionChange) { ShowNote(); });
  ShowNote();
}

ObjectiveItemsPageWidget::~ObjectiveItemsPageWidget() { items_.Framework().Session().RemoveObserver(observer_); }

void ObjectiveItemsPageWidget::ShowNote() {
  const QString text = QString::fromStdString(items_.SuspectKeyNote());
  if (note_->text() != text) note_->setText(text);
  note_->setVisible(!text.isEmpty());
}

}  // namespace vorn
