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

// The database refused a connection, a statement or a transaction.
class DbError : public Error {
public:
    using Error::Error;
};

} // namespace db
} // namespace velmora
