#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A small synchronous HTTP/1.1 client for the tests and benchmarks of the service.
namespace velmora::test::http {

// Header fields, sent and received in this order, names in the case given.
using Headers = std::vector<std::pair<std::string, std::string>>;
// Query fields; the client percent-encodes them.
using Params = std::vector<std::pair<std::string, std::string>>;

struct Response {
    int status = 0;
    std::string reason;
    std::string body;
    Headers headers;

    // Header names compare case-insensitively.
    bool has_header(const std::string& name) const;
    // The value of the first field of that name, "" when there is none.
    std::string get_header_value(const std::string& name) const;
};

// An answer, or why there is none.
class Result {
public:
    Result() = default;
    explicit Result(Response r);
    static Result failed(std::string why);

    // True when an answer came.
    explicit operator bool() const { return answered_; }
    // Without an answer these give an empty Response (status 0).
    const Response* operator->() const { return &response_; }
    Response* operator->() { return &response_; }
    const Response& operator*() const { return response_; }
    Response& operator*() { return response_; }
    // Why there is no answer; "" when there is one.
    const std::string& error() const { return error_; }

private:
    Response response_;
    bool answered_ = false;
    std::string error_;
};

struct Request {
    std::string method;
    // The request target as sent: path and query.
    std::string path;
    Headers headers;
    std::string body;

    // Sets the first field of that name (any case) and drops the others; appends it when absent.
    void set_header(const std::string& name, const std::string& value);
};

// Talks to one server. Not for use by several threads at once; give each thread its own.
// Never throws from a request: a failure gives a Result without an answer.
class Client {
public:
    Client(std::string host, int port);
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;

    // Off (the default): each request on a new connection, sent with "Connection: close".
    // On: the connection is kept and used again; when the server has closed it meanwhile, the
    // request is sent once more on a new one.
    void set_keep_alive(bool on);
    // Seconds for connecting (default 10).
    void set_connection_timeout(int seconds);
    // Seconds for the whole answer to arrive (default 60).
    void set_read_timeout(int seconds);
    // Seconds for sending the whole request (default 60).
    void set_write_timeout(int seconds);
    // Binds the client's side to this local IPv4 or IPv6 address before connecting.
    void set_interface(const std::string& localAddress);
    // Default on.
    void set_tcp_nodelay(bool on);

    Result Get(const std::string& path);
    Result Get(const std::string& path, const Headers& headers);
    // Appends the params to the path as a percent-encoded query.
    Result Get(const std::string& path, const Params& params, const Headers& headers);
    // A non-empty content type replaces any Content-Type in the headers.
    Result Post(const std::string& path, const std::string& body, const std::string& contentType);
    Result Post(const std::string& path, const Headers& headers, const std::string& body,
                const std::string& contentType);
    Result Put(const std::string& path, const std::string& body, const std::string& contentType);
    Result Put(const std::string& path, const Headers& headers, const std::string& body,
               const std::string& contentType);
    // Any method, e.g. "OPTIONS", "PATCH" or "DELETE". Adds Host, Content-Length and
    // Connection fields unless the request has them.
    Result send(const Request& request);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmora::test::http
