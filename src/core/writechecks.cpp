/*
 * Collects the places the current account cannot write and words them for the user.
 * unwritableForDesk() starts from the lines of unwritableDatabase() and adds the folder of the
 * fiscal command file. warning() builds its text even for an empty list, so the caller tests for
 * that first.
 */
#include "writechecks.h"

#include "db/sharedfiles.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace velmora::writechecks {

QStringList unwritableDatabase(const db::ConnectionSettings& settings) {
    if (settings.engine != db::Engine::SQLite)
        return {};
    // Tells the folder from the files below: with /data/shop.db, the path /data gets the folder's
    // line and every other path the file's line.
    const QString folder = QFileInfo(settings.sqlitePath).absolutePath();
    QStringList lines;
    for (const QString& path : db::shared::unwritable(settings.sqlitePath))
        lines << (path == folder ? QStringLiteral("მონაცემთა ბაზის საქაღალდე: %1")
                                 : QStringLiteral("მონაცემთა ბაზის ფაილი: %1"))
                     .arg(QDir::toNativeSeparators(path));
    return lines;
}

QStringList unwritableForDesk(db::Db& db) {
    QStringList lines = unwritableDatabase(db.settings());
    const QString command = settings::read(db).command.trimmed();
    if (!command.isEmpty()) {
        const QString folder = QFileInfo(command).absolutePath();
        // The folder is tested, not the file, so a command file that does not exist yet adds no
        // line. access() judges by the real user of the process.
        if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
            lines << QStringLiteral("ფისკალური პრინტერის ბრძანების ფაილის საქაღალდე: %1")
                         .arg(QDir::toNativeSeparators(folder));
    }
    return lines;
}

QString warning(const QStringList& places) {
    return QStringLiteral("ამ მომხმარებელს არ აქვს ჩაწერის უფლება:\n\n%1\n\n"
                          "შეკვეთები და გადახდები ვერ შეინახება, სანამ ადმინისტრატორი ამას არ "
                          "გამოასწორებს (ბრძანება velmora-db check აჩვენებს, რა უნდა "
                          "გამოსწორდეს).")
        .arg(places.join(u'\n'));
}

} // namespace velmora::writechecks
