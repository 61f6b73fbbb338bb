#pragma once

// Requests that carry an Idempotency-Key: their key, and their writes done once.
#include "db/transaction.h"
#include "exchange.h"

#include <QString>
#include <functional>
#include <optional>

namespace velmora::service::idempotency {

// The request's key: none, or 1 to 64 visible ASCII characters. False (with the 400 page
// sent) for a key of any other shape or more than one key.
bool readKey(Exchange& x, std::optional<QString>& key);

// Runs the writes of a request with a key and makes its answer, once: `work(tx)` writes and
// answers (into x.response) in one transaction, which also keeps the answer under the key. A
// request whose key was answered before gets that answer again, without writing; one whose
// key was used by another request gets 422. A request that fails keeps nothing: its key may
// be sent again.
void once(Exchange& x, const QString& key, const std::function<void(db::Transaction&)>& work);

} // namespace velmora::service::idempotency
