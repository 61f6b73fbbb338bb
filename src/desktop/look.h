#pragma once

class QApplication;

namespace velmora::desktop {

// The program's look: a flat green style and a font that writes Georgian.
void applyLook(QApplication& app);

} // namespace velmora::desktop
