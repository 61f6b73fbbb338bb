#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

// The service's JSON text: no whitespace; strings escaped as JSON requires and otherwise
// written as they are in UTF-8 (Georgian included); integers in decimal; doubles in the
// shortest general form with "." as the decimal point ("2.5", "10", "1E-6").
namespace velmora::service::json {

using Value = nlohmann::ordered_json;

void appendString(QByteArray& out, const QString& text);
void appendNumber(QByteArray& out, double value);

// A parsed value written back in the service's form, objects with their members in order.
void appendValue(QByteArray& out, const Value& value);

// A date-time as the table writer shows it: "15/03/2018 18:45:00", or "15/03/2018" at
// midnight; an empty time gives the empty text.
QString tableDate(const QDateTime& value);

// An array of objects, written member by member in the order the caller adds them.
class Rows {
public:
    // `expectedRows`: how many rows will come, so that the text is written into one buffer.
    explicit Rows(qsizetype expectedRows = 0) { body_.reserve(2 + expectedRows * 192); }
    Rows& row();
    Rows& integer(const char* name, qint64 value);
    Rows& number(const char* name, double value);
    Rows& text(const char* name, const QString& value);
    Rows& date(const char* name, const QDateTime& value);
    Rows& boolean(const char* name, bool value);
    Rows& value(const char* name, const Value& value);
    // An object's members as they stand, for echoing a request object.
    Rows& members(const Value& object);

    bool isEmpty() const { return rows_ == 0; }
    QByteArray text() const { return rows_ > 0 ? body_ + "}]" : body_ + ']'; }

private:
    void name(const char* name);

    QByteArray body_ = "[";
    int rows_ = 0;
    bool rowHasMembers_ = false;
};

} // namespace velmora::service::json
