#pragma once
// The widgets of the seven pages. Each binds its controls to a core page: grids show the
// page's tables, edit fields forward typed text and show the values the page sets, and every
// decision stays in the page.

#include <QWidget>
#include <map>
#include <vector>

#include "pages/paper_setup_page.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace vorn {

class HistogramPage;
class BarChartView;
class ClearHistogramView;
class GridTable;
class GridView;
class Page;
class UiServices;

class PageWidget : public QWidget {
  Q_OBJECT
 public:
  PageWidget(Page& page, QWidget* parent = nullptr);
  Page& CorePage() const { return page_; }
  const std::vector<GridView*>& GridViews() const { return grids_; }
  // Ends open cell editors and typed field edits, so a command sees what the user typed.
  virtual void CommitPendingEdits();
  // Where the keyboard focus goes when the page comes to the front.
  virtual QWidget* FocusTarget();
  // A line above the page's contents (stale results); an empty text hides it. Pages without a
  // vertical layout show none.
  void SetBanner(const QString& text);
  QLabel* Banner() const { return banner_; }

 protected:
  GridView* AddGrid(GridTable& table, UiServices& ui, QWidget* parent);

 private:
  Page& page_;
  std::vector<GridView*> grids_;
  QLabel* banner_ = nullptr;
};

// One grid that fills the page: entry, grading, statistics and the two item pages.
class GridPageWidget : public PageWidget {
  Q_OBJECT
 public:
  GridPageWidget(Page& page, GridTable& table, UiServices& ui, QWidget* parent = nullptr);
  GridView* Grid() const { return GridViews().front(); }
  // The grid, with its first editable cell made current when none is, so typing starts at once.
  QWidget* FocusTarget() override;
};

// 考试设置 has its own file: ui/setup_page_widget.h.

// The histogram pane: the chart window fills it (or keeps 561 x 591 with auto scale off), or,
// in the clear style, the clear picture fills it. 保存直方图 writes the clear picture at the
// pane's size (at least 640 x 400).
class HistogramPageWidget : public PageWidget {
  Q_OBJECT
 public:
  HistogramPageWidget(HistogramPage& page, QWidget* parent = nullptr);
  ~HistogramPageWidget() override;
  BarChartView* Chart() const { return chart_; }
  ClearHistogramView* ClearView() const { return clear_; }
  QWidget* FocusTarget() override;
  // The size 保存直方图 draws at.
  QSize PictureSize() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void SyncStyle();

  HistogramPage& form_;
  BarChartView* chart_;
  ClearHistogramView* clear_;
};

}  // namespace vorn
