/*
 * Carries out the commands for paired devices and waiters' PINs and prints their results to the
 * stream it is given. Each command first checks that the database has the tables it needs, then
 * hands the work to the core and reports success only after that call has returned, since a
 * refusal leaves as an exception. The listing gathers its cells as text rows and aligns them in
 * one place. Reading a PIN needs no database; it is passed in as a function, so that a command can
 * settle everything else before it asks.
 */
#include "devicecommands.h"

#include "db/schema.h"
#include "devices.h"
#include "pins.h"
#include "waiters.h"

#include <QDateTime>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace velmora::tools {

namespace {

// Checks the general schema first and the device tables second, as the advice to upgrade fits only
// a database that lacks just the latter.
void requireTables(db::Db& db) {
    db::requireSchema(db);
    if (!devices::hasTables(db))
        throw Error(QStringLiteral("The %1 lacks %2. Add them with: velmora-db upgrade")
                        .arg(db.settings().describe(), devices::tablesName));
}

// Zero means that there is no such time and gives a dash instead of a date in 1970; other values
// are shown in local time.
QString when(qint64 seconds) {
    return seconds == 0 ? QStringLiteral("-")
                        : QDateTime::fromSecsSinceEpoch(seconds).toString(
                              QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Lines of columns, each as wide as its widest cell.
void printTable(QTextStream& out, const std::vector<QStringList>& rows) {
    // The widths must be known before the first line is printed, hence two passes over the rows.
    std::vector<qsizetype> width;
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Rows may differ in length. As c rises by one from 0, a single push_back is enough to
            // make its entry exist.
            if (width.size() <= std::size_t(c))
                width.push_back(0);
            width[std::size_t(c)] = std::max(width[std::size_t(c)], row[c].size());
        }
    for (const QStringList& row : rows) {
        // Cells are padded to the column's width plus two blanks: with a widest cell of 6, CODE is
        // filled up to 8. The last cell is left as it is, so lines don't end in blanks.
        QString line = QStringLiteral("  ");
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 == row.size() ? row[c] : row[c].leftJustified(width[std::size_t(c)] + 2);
        out << line << "\n";
    }
}

} // namespace

void listDevices(db::Db& db, QTextStream& out) {
    requireTables(db);
    const std::vector<devices::Pending> waiting = devices::pending(db);
    if (waiting.empty()) {
        out << "No codes wait for approval.\n";
    } else {
        out << "Waiting for approval:\n";
        // The headings are an ordinary first row, so they count towards the column widths too.
        std::vector<QStringList> rows{{"CODE", "ADDRESS", "UNTIL", "BROWSER"}};
        for (const devices::Pending& p : waiting)
            rows.push_back({p.code, p.address,
                            QDateTime::fromSecsSinceEpoch(p.expires).toString(
                                QStringLiteral("HH:mm")),
                            p.browser});
        printTable(out, rows);
    }
    const std::vector<devices::Paired> paired = devices::paired(db);
    if (paired.empty()) {
        out << "No devices are paired.\n";
        return;
    }
    out << "Paired:\n";
    std::vector<QStringList> rows{{"NAME", "ADDRESS", "APPROVED", "LAST SEEN", "WAITER"}};
    for (const devices::Paired& p : paired)
        rows.push_back({p.name, p.address, when(p.approved), when(p.lastSeen),
                        p.waiter.isEmpty() ? QStringLiteral("-") : p.waiter});
    printTable(out, rows);
}

void approveDevice(db::Db& db, const QString& code, const QString& name, QTextStream& out) {
    requireTables(db);
    devices::approve(db, code, name);
    // Reached only when approve did not throw. The minutes constructor takes only a duration that
    // converts without loss, so a codeLifetime declared in whole seconds would not compile here.
    out << "approved " << code.trimmed().toUpper() << " as " << name.trimmed()
        << "; the device collects its token within "
        << std::chrono::minutes(devices::codeLifetime).count() << " minutes\n";
}

void revokeDevice(db::Db& db, const QString& name, QTextStream& out) {
    requireTables(db);
    if (!devices::revoke(db, name))
        throw Error(QStringLiteral("No paired device is named \"%1\"; velmora-db devices list "
                                   "shows them.")
                        .arg(name.trimmed()));
    out << "revoked " << name.trimmed() << "\n";
}

void setWaiterPin(db::Db& db, const QString& waiter, bool clear,
                  const std::function<QString()>& readPin, QTextStream& out) {
    requireTables(db);
    const QString name = waiter.trimmed();
    // Collects every match instead of stopping at the first, because waiters may share a name and
    // a PIN must not go to an arbitrary one of them. Names are compared without outer blanks but
    // with their case.
    QList<int> ids;
    for (const waiters::Waiter& w : waiters::all(db))
        if (w.oficianti.trimmed() == name)
            ids << w.id;
    if (ids.isEmpty())
        throw Error(QStringLiteral("No waiter is named \"%1\".").arg(name));
    if (ids.size() > 1)
        throw Error(QStringLiteral("%1 waiters are named \"%2\"; give them different names "
                                   "on the desk's settings page first.")
                        .arg(ids.size())
                        .arg(name));
    if (clear) {
        // Asked before the removal, as afterwards nothing would tell whether there had been a PIN.
        // This branch returns without calling readPin.
        const bool had = pins::waitersWithPin(db).contains(ids.front());
        pins::clearPin(db, ids.front());
        out << (had ? "removed the PIN of " : "no PIN to remove: ") << name << "\n";
        return;
    }
    pins::setPin(db, ids.front(), readPin());
    out << "set the PIN of " << name << "\n";
}

QString readPin(QTextStream& prompt) {
    termios saved{};
    // Both must hold: input from a pipe or a file gets no prompt, and without the saved attributes
    // there would be nothing to restore.
    const bool hidden = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hidden) {
        prompt << "PIN (4 to 8 digits): " << Qt::flush;
        // Only a copy is changed, so `saved` still holds the echo setting to put back. TCSAFLUSH
        // also drops input typed before the echo went off.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    // `c` is an int so that EOF differs from every character. The end of input ends the line as
    // well, so a piped PIN needs no final newline.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line += char(c);
    if (hidden) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed, so the line is ended here.
        prompt << "\n" << Qt::flush;
    }
    // A line from a file with CRLF endings still carries the carriage return: "1234\r" becomes
    // "1234".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace velmora::tools
