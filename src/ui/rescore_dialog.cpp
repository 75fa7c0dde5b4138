/*
 * Shows a finished rescore comparison as a read-only table and hands it on as text or as a saved
 * sheet. The model turns each row's stored strings into cells when the view asks for them, while
 * the dialog sizes the columns and wires the buttons. Model and dialog refer to the same
 * comparison, so copying and saving work from the data itself, not from what the table displays.
 */
#include "ui/rescore_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "pages/grading_page.h"
#include "pages/ui_services.h"

namespace vorn {

// Nothing here signals a change to the view, so the comparison's rows must stay as they are while
// the model is in use.
RescoreModel::RescoreModel(const RescoreComparison& comparison, QObject* parent)
    : QAbstractTableModel(parent), comparison_(comparison) {}

int RescoreModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a cell, and cells have no children in a flat table. Qt counts rows in
  // int, hence the cap before the cast.
  return parent.isValid() ? 0 : static_cast<int>(std::min<std::size_t>(comparison_.rows.size(), INT_MAX));
}

int RescoreModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kRescoreColumnCount; }

QVariant RescoreModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kRescoreColumnCount) return {};
  if (role == Qt::TextAlignmentRole)
    return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  const RescoreRow& r = comparison_.rows[static_cast<std::size_t>(index.row())];
  // The order must match kRescoreHeaders, since the column number picks from both. Pointers spare
  // copying six strings for every cell drawn.
  const std::string* cells[kRescoreColumnCount] = {&r.number, &r.old_total, &r.new_total, &r.change, &r.old_rank, &r.new_rank};
  return QString::fromStdString(*cells[index.column()]);
}

QVariant RescoreModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= kRescoreColumnCount) return {};
  return QString::fromUtf8(kRescoreHeaders[section]);
}

RescoreDialog::RescoreDialog(const std::string& summary, const RescoreComparison& comparison, UiServices& ui,
                             const std::string& folder, QWidget* parent)
    : QDialog(parent), comparison_(comparison), ui_(ui), folder_(folder) {
  setWindowTitle(QStringLiteral("重新评分对比"));
  auto* box = new QVBoxLayout(this);
  summary_ = new QLabel(QString::fromStdString(summary), this);
  summary_->setWordWrap(true);
  box->addWidget(summary_);

  table_ = new QTableView(this);
  // A view does not own its model; making the table its parent deletes the two together.
  table_->setModel(new RescoreModel(comparison_, table_));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  // Headings and figures are short: the heading's width with room for a ten-digit number.
  const int figure = table_->fontMetrics().horizontalAdvance(QStringLiteral("00000000000"));
  for (int c = 0; c < kRescoreColumnCount; ++c) {
    const int heading = table_->fontMetrics().horizontalAdvance(QString::fromUtf8(kRescoreHeaders[c])) + 24;
    // If eleven zeros measure 77 pixels, the first column gets at least 115 and the others 77; a
    // heading 60 wide asks for 84 and so widens only the others.
    table_->setColumnWidth(c, std::max(heading, c == 0 ? figure * 3 / 2 : figure));
  }
  table_->horizontalHeader()->setStretchLastSection(true);
  box->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  copy_ = new QPushButton(QStringLiteral("复制"), this);
  save_ = new QPushButton(QStringLiteral("保存为表格..."), this);
  close_ = new QPushButton(QStringLiteral("关闭"), this);
  close_->setDefault(true);
  // The copy key clicks the button, which takes the whole comparison whatever rows are selected.
  copy_->setShortcut(QKeySequence::Copy);
  buttons->addWidget(copy_);
  buttons->addWidget(save_);
  buttons->addStretch(1);
  buttons->addWidget(close_);
  box->addLayout(buttons);
  connect(copy_, &QPushButton::clicked, this, [this] { ui_.SetClipboardText(RescoreTableTsv(comparison_)); });
  connect(save_, &QPushButton::clicked, this, [this] { SaveRescoreTableAs(ui_, comparison_, folder_); });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  resize(std::max(620, table_->horizontalHeader()->length() + 60), 460);
}

}  // namespace vorn
