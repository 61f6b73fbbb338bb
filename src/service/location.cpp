/*
 * Settles which database the service opens and puts the choice, or the reason there is none, into
 * the options.
 */
#include "location.h"

#include "db/error.h"

#include <QDir>
#include <QFile>

namespace velmora::service {

void locateDatabase(ServiceOptions& options, const QString& udlOption) {
    const QDir folder(options.root);
    const QString beside = folder.filePath(QStringLiteral("kavshiri.udl"));
    // A given --udl is not tested for existence, so a wrong path does not lead to another
    // database.
    const QString udl =
        !udlOption.isEmpty() ? udlOption : (QFile::exists(beside) ? beside : QString());
    // Cleared first, so that no earlier database remains beside a new problem.
    options.database.reset();
    options.databaseProblem.clear();
    if (udl.isEmpty()) {
        options.database =
            db::ConnectionSettings::sqlite(folder.filePath(QStringLiteral("DB1.sqlite")));
        return;
    }
    try {
        options.database = db::readConnectionFile(udl);
    } catch (const Error& e) {
        options.databaseProblem = e.message();
    }
}

} // namespace velmora::service
