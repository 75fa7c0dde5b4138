#pragma once
// Vorn's own toolbar, tab, window and About-box pictures, painted in code so that they stay
// sharp at any scale. Numbers are those the command and page tables use.

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace vorn {

// The picture for an icon number (154 打开 ... 163 关于, tab icons 138 ... 153, 170 the
// program); an empty icon for unknown numbers.
QIcon VornIcon(int number);
// One size of it (device-independent pixels).
QPixmap VornPixmap(int number, int size);
bool HasVornIcon(int number);

// The splash picture: the program's card on magenta (255, 0, 255), which the splash window
// cuts away.
QImage SplashPicture();

}  // namespace vorn
