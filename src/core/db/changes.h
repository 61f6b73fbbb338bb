#pragma once

#include "db/database.h"

#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <chrono>
#include <memory>

namespace velmora::db {

// The channel on which PostgreSQL writers announce committed writes (see Transaction).
inline const QString changeChannel = QStringLiteral("velmora_changes");

// Whether answers read from the database are still current, for a cache of them and for the
// devices' change events: a number that is the same at two moments when no write to the
// restaurant's tables was committed in between, by anyone (this process, the other program,
// another station, a person with an SQL shell). Read it before reading the answer; the answer
// may be reused for as long as the number stays the same. It is shared by every connection of
// the process. With the change counter (ensureChangeCounter()) it moves once per committed
// write, whichever connection looks first, and never for a read, a connection opened anew or
// a write to the service's own tables (request keys, devices, sign-ins); it also moves when
// the counter's source changes (a SQLite file replaced or restored into, a PostgreSQL server
// restarted). Never the other way round.
// - Without the counter on SQLite: PRAGMA data_version of the asking connection, which moves
//   when another connection commits, with the process's own commits counted apart
//   (noteCommittedWrite()); it then moves more often than the data changes.
// - Without the counter on PostgreSQL: nothing; its changes cannot be followed.
// Throws what a failed statement throws (a lost connection, a removed file).
std::optional<quint64> changeStamp(Db& db);

// Counts a write committed by this process on `db` when the database has no change counter
// (Transaction::commit and writes outside a transaction do it).
void noteCommittedWrite(Db& db);

// Creates (or renews) the change counter, the table velmora_changes whose sum of n moves with
// every write to the tables of the schema.
// - PostgreSQL: one row per server session that wrote (no two writers ever wait for each
//   other on it), the trigger function that raises the writing session's row and announces
//   the write on the channel of changeChannel (so a transaction needs no NOTIFY of its own),
//   and its statement-level triggers on every table of the schema. Rows of sessions that have
//   ended are folded into one row, which keeps the counter's sum.
// - SQLite: one row, raised by a trigger per table and kind of write (SQLite triggers run per
//   row; a statement that changes no row raises nothing).
// Safe to run again on a database that has it. Run inside or outside a transaction, by the
// owner of the tables.
void ensureChangeCounter(Db& db);
// Whether the database keeps the change counter with all its triggers.
bool hasChangeCounter(Db& db);

// The change counter's sum on PostgreSQL; nothing when the database has no counter table.
std::optional<qint64> changeCount(Db& db);
// Raises the counter's sum above `count` (when it is not already) and announces a change: a
// database whose counter went back (a restored backup) never shows a sum that programs
// following it have seen before.
void raiseChangeCountAbove(Db& db, qint64 count);

// A cheap "has the database changed since I last looked" for screens that follow it. It
// keeps a connection of its own: on SQLite it compares the change stamp of that connection
// (one PRAGMA while nothing was committed); on PostgreSQL it listens to the writers' NOTIFY,
// delivered by the event loop of the thread that made the watch. A listening connection says
// nothing when it is lost (a server restart), so it is checked every `checkEvery` (one round
// trip): a lost one is opened again and listens again, and the watch then reports a change,
// since writes may have been missed meanwhile.
//
// Several screens share one watch (one connection), each through a Reader of its own: the
// watch counts the changes it has seen, and a reader remembers how far it has read, so a
// change one screen took is still news to the others.
class ChangeWatch {
public:
    explicit ChangeWatch(const ConnectionSettings& settings,
                         std::chrono::milliseconds checkEvery = std::chrono::seconds(30));
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // One screen's place in the watch's news. It starts with nothing unread and must not
    // outlive its watch.
    class Reader {
    public:
        explicit Reader(ChangeWatch& watch) : watch_(&watch), read_(watch.seen_) {}
        // True when a write was committed since this reader last took the news; takes it.
        bool changed();
        // Whether changed() would now say true, without taking the news.
        bool pending();
        // Counts everything committed until now as read (before a screen reads afresh).
        void catchUp();

    private:
        ChangeWatch* watch_;
        quint64 read_;
    };

    // The watch's own reader, for a single user.
    bool changed() { return own_.changed(); }
    bool pending() { return own_.pending(); }

private:
    // Asks the database (or the listening connection) and counts a change in seen_.
    void look();
    void listen();
    void checkConnection();

    Db db_;
    std::chrono::milliseconds checkEvery_;
    QElapsedTimer sinceCheck_;
    QString listening_;            // the connection that listens
    std::optional<quint64> stamp_; // SQLite: the change stamp at the last look
    quint64 seen_ = 0;             // changes seen so far
    std::shared_ptr<std::atomic<bool>> notified_ = std::make_shared<std::atomic<bool>>(false);
    QObject context_;
    Reader own_{*this};
};

} // namespace velmora::db
