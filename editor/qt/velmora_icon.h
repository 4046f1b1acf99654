// Velmora's own icon, a small controller rack, drawn at 16, 32 and 48 pixels so that each size
// is sharp rather than scaled from another.
#pragma once

#include <QIcon>

namespace velmora {

QIcon VelmoraIcon();

}  // namespace velmora
