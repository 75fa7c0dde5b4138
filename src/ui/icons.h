#pragma once
// Vorn's own toolbar, tab, window and About-box pictures, painted in code so that they stay
// sharp at any scale.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "pages/commands.h"

namespace vorn {

// The picture of an icon of the command and page tables; an empty icon for Icon::None.
QIcon VornIcon(Icon icon);
// One size of it (device-independent pixels).
QPixmap VornPixmap(Icon icon, int size);
bool HasVornIcon(Icon icon);

// The splash picture: the program's card on magenta (255, 0, 255), which the splash window
// cuts away.
QImage SplashPicture();

}  // namespace vorn
