/*
 * Makes random tokens, digests them, and hashes and verifies PINs. The functions built on
 * libsodium pass through ready() first; digest() uses Qt's own hash and needs no such step.
 */
#include "secrets.h"

#include "db/error.h"

#include <QCryptographicHash>

#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace velmora::secrets {

namespace {

// Runs sodium_init() once per process, at the first call. It gives 1 when the library was already
// set up, so only a negative result is a failure, and a failure is remembered: later calls throw
// as well.
void ready() {
    static const bool initialised = sodium_init() >= 0;
    if (!initialised)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

QByteArray randomSecret(int bytes) {
    ready();
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), std::size_t(raw.size()));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::uint32_t randomBelow(std::uint32_t bound) {
    ready();
    return randombytes_uniform(bound);
}

QString digest(const QByteArray& secret) {
    return QString::fromLatin1(
        QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex());
}

QString hashPin(const QString& pin) {
    ready();
    const QByteArray text = pin.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, text.constData(), static_cast<unsigned long long>(text.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Error(QStringLiteral("PIN-ის დასაშიფრად მეხსიერება არ იკმარა; სცადეთ ხელახლა."));
    return QString::fromLatin1(out);
}

bool pinMatches(const QString& hash, const QString& pin) {
    ready();
    static std::mutex oneAtATime;
    const QByteArray stored = hash.toLatin1();
    const QByteArray text = pin.toUtf8();
    // Taken after both conversions, so waiting callers queue only for the costly verification.
    // hashPin() does not take this lock.
    const std::lock_guard lock(oneAtATime);
    return crypto_pwhash_str_verify(stored.constData(), text.constData(),
                                    static_cast<unsigned long long>(text.size())) == 0;
}

} // namespace velmora::secrets
