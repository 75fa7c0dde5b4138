#pragma once
// The start-up splash: the program's card with a changing line of text, shown while the event
// loop runs (a timer sequence, so nothing freezes), then faded out; `finished` comes after
// the last step and the splash deletes itself.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "pages/application.h"

class QPropertyAnimation;

namespace vorn {

class SplashScreen : public QWidget {
  Q_OBJECT
 public:
  // `time_scale` multiplies every duration (tests run the sequence faster; 1 for the program).
  explicit SplashScreen(const SplashSequence& sequence, double time_scale = 1.0);
  ~SplashScreen() override;

  // Centres the splash on the screen, fades it in and runs the steps.
  void Run(std::function<void()> finished);
  QString Text() const { return text_; }
  const QImage& Picture() const { return picture_; }
  QRect TextRect() const { return text_rect_; }

 signals:
  void textChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void Step(int index);
  void FadeOut();
  int Scaled(int ms) const;

  const SplashSequence& sequence_;
  double scale_;
  QImage picture_;
  QRect text_rect_;
  QString text_;
  QTimer timer_;
  QPropertyAnimation* fade_ = nullptr;
  std::function<void()> finished_;
};

}  // namespace vorn
