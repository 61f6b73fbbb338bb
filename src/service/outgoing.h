// An answer as it goes to the socket: its head written from a prepared answer.
#pragma once

#include "message.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::service {

// What an answer's wire form takes from its request.
struct Framing {
    bool head = false;     // HEAD: the head alone
    unsigned version = 11; // of the request
    bool keepAlive = true; // the client keeps the connection
    bool gzip = false;     // the client takes gzip
    bool browser = false;  // a browser's page asked (Sec-Fetch-Mode)
};

// An answer as it goes to the socket.
struct Outgoing {
    std::string head;
    std::shared_ptr<const std::string> body;
    std::size_t bodyLength = 0; // what is written of the body (none for HEAD)
    bool keep = true;           // the connection stays open afterwards
    // A never-ending answer: what the connection writes after the body.
    std::shared_ptr<MessageSource> stream;
    std::size_t size() const { return head.size() + bodyLength; }
};

// The answer with its status line, its headers and the server's own (Connection,
// Content-Encoding, Content-Length, Keep-Alive with `keepAlive` as its value, Vary) in the
// order of their names, its body gzipped when the client takes it. Throws when that fails
// (memory, compression).
Outgoing serialize(const Prepared& answer, const Framing& framing, std::string_view keepAlive);

} // namespace velmora::service
