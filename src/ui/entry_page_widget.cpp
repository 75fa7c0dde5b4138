/*
 * Adds two line edits above the grid and keeps them in step with the page in both directions.
 * Typing goes to the page at once, and the page's fields listener writes its values back into the
 * edits. CommitPendingEdits hands both texts over once more after the base class has committed its
 * own edits.
 */
#include "ui/entry_page_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "pages/answer_entry_page.h"
#include "ui/grid_view.h"

namespace vorn {

EntryPageWidget::EntryPageWidget(AnswerEntryPage& page, UiServices& ui, QWidget* parent)
    : GridPageWidget(page, page.Form(), ui, parent), entry_(page) {
  Grid()->SetEnterMovesDown(true);  // one student is typed down the form
  auto* row = new QHBoxLayout;
  row->setContentsMargins(6, 4, 6, 4);
  name_ = new QLineEdit(this);
  class_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("studentName"));
  class_->setObjectName(QStringLiteral("studentClass"));
  name_->setPlaceholderText(QStringLiteral("可不填"));
  class_->setPlaceholderText(QStringLiteral("可不填"));
  auto* name_label = new QLabel(QStringLiteral("姓名(&M):"), this);
  auto* class_label = new QLabel(QStringLiteral("班级(&L):"), this);
  name_label->setBuddy(name_);
  class_label->setBuddy(class_);
  row->addWidget(name_label);
  row->addWidget(name_, 1);
  row->addSpacing(12);
  row->addWidget(class_label);
  row->addWidget(class_, 1);
  row->addStretch(2);
  // The cast is unchecked: the base class must have installed a QVBoxLayout. Index 0 puts the row
  // above the grid.
  static_cast<QVBoxLayout*>(layout())->insertLayout(0, row);

  // textEdited reports only the user's typing, not setText, so the listener below can fill the
  // fields without sending the same text back to the page.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { entry_.SetStudentName(t.toStdString()); });
  connect(class_, &QLineEdit::textEdited, this,
          [this](const QString& t) { entry_.SetStudentClass(t.toStdString()); });
  // Enter goes on down: from the name to the class, from the class to the form.
  connect(name_, &QLineEdit::returnPressed, class_, [this] { class_->setFocus(); });
  connect(class_, &QLineEdit::returnPressed, this, [this] { Grid()->setFocus(); });
  page.SetFieldsListener([this] {
    name_->setText(QString::fromStdString(entry_.StudentName()));
    class_->setText(QString::fromStdString(entry_.StudentClass()));
  });
}

// The listener captures this and writes to the two edits, so the page must drop it before they are
// destroyed.
EntryPageWidget::~EntryPageWidget() { entry_.SetFieldsListener({}); }

void EntryPageWidget::CommitPendingEdits() {
  GridPageWidget::CommitPendingEdits();
  entry_.SetStudentName(name_->text().toStdString());
  entry_.SetStudentClass(class_->text().toStdString());
}

}  // namespace vorn
