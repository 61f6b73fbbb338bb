// Requests that carry an Idempotency-Key: the key read, the answer kept and given again.
#include "idempotency.h"

#include "db/requestkeys.h"

#include <QCryptographicHash>
#include <boost/beast/core/string.hpp>

#include <algorithm>

namespace velmora::service::idempotency {

namespace {

const char* const keyHeader = "Idempotency-Key";
constexpr std::size_t maxKeyLength = 64;

// What tells one request from another under the same key: its method, path and body.
QByteArray fingerprint(const Exchange& x) {
    // The newlines keep the parts apart. Without them, path "/a" with body "b" and path "/ab" with
    // an empty body would both hash the text "POST/ab" and pass for one request.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(x.request.method));
    hash.addData("\n");
    hash.addData(x.path.toUtf8());
    hash.addData("\n");
    hash.addData(QByteArrayView(x.request.body));
    return hash.result().toHex();
}

// What is kept of an answer: a write's answer has no headers but its body's type and encoding.
db::KeptAnswer keptAnswer(const Response& response) {
    db::KeptAnswer kept;
    kept.status = int(response.status);
    const auto text = [](std::string_view value) {
        return QByteArray(value.data(), qsizetype(value.size()));
    };
    kept.contentType = text(response.get("Content-Type"));
    kept.contentEncoding = text(response.get("Content-Encoding"));
    // Without a shared body kept.body stays empty, and giveAgain then sets no body at all.
    if (response.sharedBody())
        kept.body = QByteArray::fromStdString(response.body());
    return kept;
}

void giveAgain(Response& response, const db::KeptAnswer& kept) {
    // Starts from a blank response, so that no header set earlier in this request mixes with the
    // kept answer.
    response = Response();
    response.status = unsigned(kept.status);
    const auto view = [](const QByteArray& value) {
        return std::string_view(value.constData(), std::size_t(value.size()));
    };
    if (!kept.contentEncoding.isEmpty())
        response.set("Content-Encoding", view(kept.contentEncoding));
    if (!kept.contentType.isEmpty())
        response.set("Content-Type", view(kept.contentType));
    if (!kept.body.isEmpty())
        response.setBody(kept.body.toStdString());
}

} // namespace

// Leaves `key` as it was passed when the header is absent and still returns true, so true alone
// does not mean there is a key. After false the response is already made.
bool readKey(Exchange& x, std::optional<QString>& key) {
    int count = 0;
    std::string_view value;
    // Goes through every header rather than stopping at the first match: a key sent twice is
    // refused even when both values are equal.
    for (const auto& field : x.request.headers)
        if (boost::beast::iequals(field.name_string(), keyHeader)) {
            ++count;
            value = field.value();
        }
    if (count == 0)
        return true;
    // Accepts 0x21 to 0x7E. A byte above 0x7F fails either way: as a negative number where char is
    // signed, else by the upper bound. all_of is true for an empty value, hence the separate test
    // for that below.
    const bool visible =
        std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (count > 1 || value.empty() || value.size() > maxKeyLength || !visible) {
        x.sendStatusPage(400, QStringLiteral("Idempotency-Key უნდა იყოს ერთი, 1-დან %1 "
                                             "სიმბოლომდე, ლათინური ასოებით, ციფრებით ან "
                                             "ნიშნებით, ჰარის გარეშე.")
                                  .arg(maxKeyLength));
        return false;
    }
    key = QString::fromLatin1(value.data(), qsizetype(value.size()));
    return true;
}

void once(Exchange& x, const QString& key, const std::function<void(db::Transaction&)>& work) {
    const QByteArray print = fingerprint(x);
    const QString client = QString::fromStdString(x.clientKey());
    const db::KeyBounds bounds{x.options.limits.keysPerClient, x.options.limits.keys};
    const db::KeyClaim claim = x.writing([&](db::Db& db) {
        db::removeExpiredRequestKeysNow(db);
        return db::transact(db, [&](db::Transaction& tx) {
            db::KeyClaim c = db::claimRequestKey(tx, key, print, client, bounds);
            // Any other kind leaves with the work not done and x.response untouched; the branches
            // after the write make the answer.
            if (c.kind != db::KeyClaim::Kind::New)
                return c;
            x.response = Response();
            work(tx);
            // Has to follow work(tx), which fills the response copied here. If work throws, this
            // is skipped and no answer is kept.
            db::keepAnswer(tx, key, keptAnswer(x.response));
            return c;
        });
    });
    // A New claim matches none of these branches: x.response already holds what work made.
    if (claim.kind == db::KeyClaim::Kind::Answered)
        giveAgain(x.response, claim.answer);
    else if (claim.kind == db::KeyClaim::Kind::OtherWork)
        x.sendStatusPage(422, QStringLiteral("ეს Idempotency-Key სხვა მოთხოვნას უკვე ეკუთვნის; "
                                             "ახალ მოთხოვნას ახალი გასაღები სჭირდება."));
    else if (claim.kind == db::KeyClaim::Kind::Refused) {
        x.sendStatusPage(503, QStringLiteral("სერვისს ამდენი Idempotency-Key-ის შენახვა არ "
                                             "შეუძლია; მოთხოვნა არ შესრულდა, სცადეთ მოგვიანებით."));
        x.response.set("Retry-After", std::to_string(claim.retryAfter));
    }
}

} // namespace velmora::service::idempotency
