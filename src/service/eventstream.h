// A never-ending answer's messages on their way to one connection, one written at a time.
#pragma once

#include <memory>
#include <string>

namespace velmora::service {

// After the head of a never-ending answer, the source's messages are written as they come. A
// message that comes while one is being written waits; a later one replaces it, but a sign of
// life (a comment line, ":") never replaces news. Used on the connection's thread only.
class EventStream {
public:
    // Holds the subscription to the source until end().
    void follow(std::shared_ptr<void> subscription) { subscription_ = std::move(subscription); }
    // The message to write now, or null when one is being written (`m` then waits).
    std::shared_ptr<const std::string> offer(std::shared_ptr<const std::string> m);
    // The message before has been written: the one that waited, if any, to write now.
    std::shared_ptr<const std::string> written();
    // A message is being written.
    bool writing() const { return writing_; }
    // The source is let go, and the message that waited with it.
    void end();

private:
    std::shared_ptr<void> subscription_;         // to the source of a stream
    std::shared_ptr<const std::string> pending_; // a message waiting for the socket
    bool writing_ = false;
};

} // namespace velmora::service
