#pragma once
// 班级对比: the notice or the class table, the heat-coloured item rates and a bar chart of the
// class means with the grade's mean as a line, one above the other.

#include <QWidget>

#include "ui/page_widgets.h"

class QLabel;

namespace vorn {

class ClassComparisonPage;

// The class means as bars (the paper total at the top), the grade's mean as a dashed line
// across them, each bar's mean above it and its class below.
class ClassMeansChart : public QWidget {
  Q_OBJECT
 public:
  explicit ClassMeansChart(const ClassComparisonPage& page, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {640, 260}; }
  QSize minimumSizeHint() const override { return {240, 160}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const ClassComparisonPage& page_;
};

class ClassComparisonPageWidget : public PageWidget {
  Q_OBJECT
 public:
  ClassComparisonPageWidget(ClassComparisonPage& page, UiServices& ui, QWidget* parent = nullptr);
  ~ClassComparisonPageWidget() override;
  QLabel* Notice() const { return notice_; }
  GridView* ClassGrid() const { return GridViews()[0]; }
  GridView* RateGrid() const { return GridViews()[1]; }
  ClassMeansChart* Chart() const { return chart_; }
  QWidget* Figures() const { return figures_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Follow();
  // The tables as tall as their rows, the chart below them.
  void FitSections();

  ClassComparisonPage& classes_;
  QLabel* notice_;
  QWidget* figures_;
  ClassMeansChart* chart_;
};

}  // namespace vorn
