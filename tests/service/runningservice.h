#pragma once

#include "httpclient.h"
#include "scratchdb.h"
#include "service.h"

#include <QTemporaryDir>
#include <functional>

namespace velmora::test {

// RestVelmora1's listener on 127.0.0.1 and a free port, serving from a temporary folder
// that holds the service's templates, style sheet and js/ folder.
class RunningService {
public:
    // `database` may be null: the service then has no database. `adjust` may change the
    // options before the service starts.
    explicit RunningService(const db::ConnectionSettings* database,
                            const std::function<void(service::ServiceOptions&)>& adjust = nullptr);
    ~RunningService();

    service::Service& service() { return *service_; }
    int port() const { return port_; }
    QString root() const { return root_.path(); }
    // A client of the service; `fromAddress` binds the client's side to that local address.
    test::http::Client client(const std::string& fromAddress = std::string()) const;

private:
    QTemporaryDir root_;
    std::unique_ptr<service::Service> service_;
    int port_ = 0;
};

// A scratch database with the schema, filled by `seed`, and the service running on it.
class ServedDatabase {
public:
    // `adjust` may change the service's options before it starts.
    explicit ServedDatabase(const std::function<void(db::Db&)>& seed,
                            const std::function<void(service::ServiceOptions&)>& adjust = nullptr);

    ScratchDatabase& scratch() { return scratch_; }
    RunningService& running() { return running_; }
    db::Db open() const { return scratch_.open(); }
    test::http::Client client(const std::string& fromAddress = std::string()) const {
        return running_.client(fromAddress);
    }

private:
    const db::ConnectionSettings& prepare(const std::function<void(db::Db&)>& seed);

    ScratchDatabase scratch_;
    RunningService running_;
};

// A plain socket connected from `from` to the service on 127.0.0.1, for requests written by
// hand; reads give up after 30 s. A client that means not to read asks for a small receive
// buffer.
int connectTo(int port, const char* from = "127.0.0.1", int receiveBuffer = 0);
// Sends all the bytes (or as much as the service takes before it closes).
void sendAll(int fd, const std::string& bytes);
// One answer read by hand: its head and as much body as its Content-Length gives (the empty
// text when the connection ends first, or a receive timeout set on the socket runs out).
std::string readAnswer(int fd);

// Writes a file (and its folder), failing the test program when it cannot.
void writeFile(const QString& path, const QByteArray& content);

// A header of a response, or "(none)".
std::string header(const test::http::Result& r, const char* name);

} // namespace velmora::test
