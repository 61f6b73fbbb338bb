#pragma once

#include <QString>

// What the desk says when it is started without a connection file (the launcher asks for
// it with --no-connection-file): where the file belongs and which command makes one.
namespace velmora::desktop {

// The Georgian message for the working folder `folder`.
QString noConnectionFileMessage(const QString& folder);

// Writes the message for the current folder to the error stream and, when there is a
// display, shows it in an error box (started from the menu nobody reads the error stream).
// Returns the program's exit status, 1.
int reportNoConnectionFile(int& argc, char** argv);

} // namespace velmora::desktop
