#pragma once
// 录入环节: the two optional fields 姓名 and 班级 above the entry form.

#include "ui/page_widgets.h"

class QLineEdit;

namespace vorn {

class AnswerEntryPage;

class EntryPageWidget : public GridPageWidget {
  Q_OBJECT
 public:
  EntryPageWidget(AnswerEntryPage& page, UiServices& ui, QWidget* parent = nullptr);
  ~EntryPageWidget() override;
  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* ClassEdit() const { return class_; }
  void CommitPendingEdits() override;

 private:
  AnswerEntryPage& entry_;
  QLineEdit* name_;
  QLineEdit* class_;
};

}  // namespace vorn
