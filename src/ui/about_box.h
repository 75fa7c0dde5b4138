#pragma once
// 关于 Vorn: the program's icon, version line, notice and contact line, and OK, laid out in
// dialog units of the form font.

#include <QDialog>

class QLabel;
class QPushButton;

namespace vorn {

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);
  QPushButton* OkButton() const { return ok_; }
  QLabel* VersionLabel() const { return version_; }

 private:
  QPushButton* ok_;
  QLabel* version_;
};

}  // namespace vorn
