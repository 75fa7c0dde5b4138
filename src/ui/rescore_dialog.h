#pragma once
// 重新评分对比: the students whose totals moved after 统计 ran again, in a table that can be
// copied (tab-separated, for a spreadsheet) or saved as a sheet. It only shows; the exam stays
// as it is.

#include <QAbstractTableModel>
#include <QDialog>
#include <string>

#include "exam/scoring_rules.h"

class QLabel;
class QPushButton;
class QTableView;

namespace vorn {

class UiServices;

// The comparison's rows under the six headings, read in place: a million students cost no copy.
class RescoreModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // `comparison` must outlive the model.
  explicit RescoreModel(const RescoreComparison& comparison, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const RescoreComparison& comparison_;
};

class RescoreDialog : public QDialog {
  Q_OBJECT
 public:
  // `ui` takes the clipboard text and runs the save's chooser and messages; `folder` is where
  // the chooser starts. `comparison` must outlive the dialog.
  RescoreDialog(const std::string& summary, const RescoreComparison& comparison, UiServices& ui,
                const std::string& folder, QWidget* parent = nullptr);
  QLabel* Summary() const { return summary_; }
  QTableView* Table() const { return table_; }
  QPushButton* CopyButton() const { return copy_; }
  QPushButton* SaveButton() const { return save_; }
  QPushButton* CloseButton() const { return close_; }

 private:
  const RescoreComparison& comparison_;
  UiServices& ui_;
  std::string folder_;
  QLabel* summary_;
  QTableView* table_;
  QPushButton* copy_;
  QPushButton* save_;
  QPushButton* close_;
};

}  // namespace vorn
