#pragma once

class QApplication;

namespace velmora::desktop {

// The program's look: a flat green style, a font that writes Georgian, and calendars (the
// date boxes' pop-ups) with Georgian month and day names whatever the system's language.
void applyLook(QApplication& app);

// The desk's application as every start of it makes it: its name, Qt's own texts in Georgian
// and the look.
void setUpDesk(QApplication& app);

} // namespace velmora::desktop
