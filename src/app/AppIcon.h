#pragma once

#include <QIcon>

namespace zorvik {

// The program's icon: an envelope under a radio mast, drawn at start so no
// image file has to travel with the program.
QIcon AppIcon();

} // namespace zorvik
