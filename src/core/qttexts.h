#pragma once

class QCoreApplication;

namespace velmora {

// Georgian for the texts of Qt itself that the programs show (the buttons of message boxes
// and dialogs, the context menus of edit boxes, date boxes and scroll bars): the project's
// translation, built into the program. Installs it on `app`; false (after a warning in the
// log) when it cannot be loaded. Call once, before the first window is made.
bool installGeorgianQtTexts(QCoreApplication& app);

} // namespace velmora
