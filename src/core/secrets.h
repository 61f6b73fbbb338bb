#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace velmora::secrets {

// Secrets of the paired devices and the waiters' PINs, through libsodium.

// A new random secret from the system's cryptographic source, as URL-safe base64 text
// without padding (43 characters for 32 bytes).
QByteArray randomSecret(int bytes = 32);
// A uniformly random number below `bound`, from the same source.
std::uint32_t randomBelow(std::uint32_t bound);
// The SHA-256 of a secret, as hexadecimal text: what the database keeps of a long random
// secret (a token), which no guessing can find.
QString digest(const QByteArray& secret);

// A PIN's hash for storing: Argon2id with libsodium's interactive limits, salt and
// parameters in the text (crypto_pwhash_str). Throws velmora::Error when memory runs out.
QString hashPin(const QString& pin);
// Whether `pin` is the one `hash` was made of. One check at a time in the process: each takes
// libsodium's interactive memory (64 MiB).
bool pinMatches(const QString& hash, const QString& pin);

} // namespace velmora::secrets
