#pragma once

#include <QString>
#include <stdexcept>

namespace velmora {

// Base of every error the core raises; what() is UTF-8, message() the same as QString.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

namespace db {

// The connection file is missing, unreadable or names something we cannot open.
class ConnectionFileError : public Error {
public:
    using Error::Error;
};

// The database refused a connection, a statement or a transaction. The message is short and
// carries neither SQL nor connection details; those go to the log.
class DbError : public Error {
public:
    using Error::Error;
};

// The database cannot do the work now, through no fault of the work itself.
class Unavailable : public DbError {
public:
    enum class Reason {
        ConnectionLost, // the server cannot be reached, or the connection broke
        LockTimeout,    // another writer held its lock longer than the lock timeout
        ReadOnly,       // the database can be read but not written
        FileGone,       // the SQLite file was removed while the program ran
    };

    Unavailable(Reason reason, const QString& message, bool mayHaveCommitted = false)
        : DbError(message), reason_(reason), mayHaveCommitted_(mayHaveCommitted) {}

    Reason reason() const { return reason_; }
    // The connection broke while COMMIT was under way: the work may or may not be stored,
    // so it must not simply be done again.
    bool mayHaveCommitted() const { return mayHaveCommitted_; }
    // Seconds after which trying again may help; 0 when waiting alone will not.
    int retryAfter() const {
        switch (reason_) {
        case Reason::LockTimeout:
            return 1;
        case Reason::ConnectionLost:
            return 5;
        default:
            return 0;
        }
    }

private:
    Reason reason_;
    bool mayHaveCommitted_;
};

} // namespace db
} // namespace velmora
