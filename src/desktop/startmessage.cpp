/*
 * Builds the Georgian setup instructions for a missing connection file and reports them on the
 * error stream, then in a message box if the environment names a display.
 */
#include "startmessage.h"

#include "look.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <cstdio>

namespace velmora::desktop {

QString noConnectionFileMessage(const QString& folder) {
    const QString native = QDir::toNativeSeparators(folder);
    // One arg() call fills every %1, so the folder /srv/desk appears in the file path and in both
    // commands.
    return QStringLiteral("კავშირის ფაილი ჯერ არ არსებობს: %1/kavshiri.udl\n\n"
                          "სადემონსტრაციო რესტორნისთვის გაუშვით ტერმინალში:\n"
                          "  velmora-db demo %1/DB1.sqlite\n"
                          "ცარიელი ბაზისთვის:\n"
                          "  velmora-db init %1/DB1.sqlite\n"
                          "ან სერვერის ბაზისთვის ადმინისტრატორმა ჩაწეროს /etc/velmora/desk.udl.")
        .arg(native);
}

int reportNoConnectionFile(int& argc, char** argv) {
    const QString message = noConnectionFileMessage(QDir::currentPath());
    std::fputs(message.toUtf8().append('\n').constData(), stderr);
    // QApplication aborts the process when it finds no usable display, so it is created only if
    // one of these variables is non-empty.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (display) {
        QApplication app(argc, argv);
        setUpDesk(app);
        QMessageBox::critical(nullptr, QStringLiteral("MyVelmora"), message);
    }
    return 1;
}

} // namespace velmora::desktop
