/*
 * Builds the dialog once in its constructor, with texts from AboutBoxTexts and a fixed size. The
 * child widgets have the dialog as parent, so Qt deletes them with it.
 */
#include "ui/about_box.h"

#include <QLabel>
#include <QPushButton>

#include "pages/application.h"
#include "ui/fonts.h"
#include "ui/icons.h"

namespace vorn {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  const AboutBoxTexts texts;
  setWindowTitle(QString::fromUtf8(texts.caption));
  const QFont font = SongTiFont(9);
  setFont(font);
  // Must be made from the font set on the dialog, or the rectangles would no longer fit the texts.
  const DialogUnits du(font);
  setFixedSize(du.Size(235, 59));

  auto* icon = new QLabel(this);
  const QRect icon_rect = du.Rect(7, 7, 20, 20);
  icon->setGeometry(icon_rect);
  // Horizontal and vertical dialog units can differ in pixels, so the shorter side keeps the icon
  // inside its label.
  icon->setPixmap(VornPixmap(Icon::Program, std::min(icon_rect.width(), icon_rect.height())));

  auto label = [&](const char* text, QRect r) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setGeometry(r);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  version_ = label(texts.version, du.Rect(40, 10, 130, 8));
  label(texts.notice, du.Rect(40, 25, 119, 8));
  label(texts.contact, du.Rect(40, 40, 166, 8));

  ok_ = new QPushButton(QString::fromUtf8(texts.button), this);
  ok_->setGeometry(du.Rect(178, 7, 50, 14));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vorn
