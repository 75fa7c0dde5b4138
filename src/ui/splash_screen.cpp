/*
 * Plays a SplashSequence as a chain of callbacks on the event loop. Run fades the window in, the
 * end of that fade starts the first wait, and each timeout calls Step with the next index until
 * none is left and FadeOut runs. One timer and one animation serve the whole chain, so their old
 * connections are dropped before reuse. The sequence is held by reference and must outlive the
 * widget.
 */
#include "ui/splash_screen.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <cmath>

#include "ui/fonts.h"
#include "ui/icons.h"

namespace vorn {

SplashScreen::SplashScreen(const SplashSequence& sequence, double time_scale)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::Tool),
      sequence_(sequence),
      scale_(time_scale),
      picture_(SplashPicture()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(picture_.size());
  // QRect includes both corner points, hence the minus one: left 10 and right 110 give a width of
  // 100.
  text_rect_ = QRect(QPoint(sequence_.text_left, sequence_.text_top),
                     QPoint(sequence_.text_right - 1, sequence_.text_bottom - 1));
  // The window takes the picture's shape: its magenta pixels are cut away.
  const QColor cut(sequence_.transparent_colour.red, sequence_.transparent_colour.green,
                   sequence_.transparent_colour.blue);
  setMask(QPixmap::fromImage(picture_).createMaskFromColor(cut, Qt::MaskInColor));
  if (!sequence_.steps.empty()) text_ = QString::fromUtf8(sequence_.steps.front().text);
  timer_.setSingleShot(true);
  setFont(SongTiFont(10));
}

SplashScreen::~SplashScreen() = default;

int SplashScreen::Scaled(int ms) const {
  // Rounds to the nearest millisecond: 25 ms at scale 0.5 becomes 13.
  return static_cast<int>(std::lround(ms * scale_));
}

void SplashScreen::Run(std::function<void()> finished) {
  finished_ = std::move(finished);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
  setWindowOpacity(0.0);
  show();
  emit textChanged(text_);
  fade_ = new QPropertyAnimation(this, "windowOpacity", this);
  fade_->setDuration(Scaled(sequence_.fade_in_ms));
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    // FadeOut reuses this animation; left connected, this handler would restart the steps when the
    // fade-out ends.
    fade_->disconnect(this);
    const int wait = sequence_.steps.empty() ? 0 : sequence_.steps.front().wait_ms;
    disconnect(&timer_, nullptr, this, nullptr);
    // Step 0's text is already showing since the constructor, so the timer leads to step 1. With
    // no steps the wait is 0 and Step goes straight to FadeOut.
    connect(&timer_, &QTimer::timeout, this, [this] { Step(1); });
    timer_.start(Scaled(wait));
  });
  fade_->start();
}

void SplashScreen::Step(int index) {
  disconnect(&timer_, nullptr, this, nullptr);
  if (index >= static_cast<int>(sequence_.steps.size())) {
    FadeOut();
    return;
  }
  text_ = QString::fromUtf8(sequence_.steps[index].text);
  emit textChanged(text_);
  // Paints the new text at once instead of queuing an update.
  repaint();
  connect(&timer_, &QTimer::timeout, this, [this, index] { Step(index + 1); });
  timer_.start(Scaled(sequence_.steps[index].wait_ms));
}

void SplashScreen::FadeOut() {
  fade_->stop();
  fade_->setDuration(Scaled(sequence_.fade_out_ms));
  fade_->setStartValue(windowOpacity());
  fade_->setEndValue(0.0);
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    hide();
    // Taken out of the member first, so the call after close() does not rely on the widget.
    auto done = std::move(finished_);
    close();  // deletes the splash
    if (done) done();
  });
  fade_->start();
}

void SplashScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, picture_);
  p.setPen(Qt::white);
  p.setFont(font());
  p.drawText(text_rect_, Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace vorn
