/*
 * Sets up what the service tests run against: a service listening on loopback over a temporary
 * folder, a scratch database for it, and raw sockets for requests written by hand. RunningService
 * fills the folder, builds the options, lets the caller adjust them and then starts the listener;
 * the port that start returns is what its clients use. ServedDatabase seeds its database first and
 * passes the settings on to the RunningService it holds. The socket helpers share nothing but the
 * descriptor from connectTo, which the caller closes.
 */
#include "runningservice.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmora::test {

namespace {

// Takes the files directly in `from`, not its subfolders. QFile::copy does not overwrite, so `to`
// should be a fresh folder.
void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files))
        QFile::copy(source.filePath(name), QDir(to).filePath(name));
}

} // namespace

RunningService::RunningService(const db::ConnectionSettings* database,
                               const std::function<void(service::ServiceOptions&)>& adjust) {
    const QString files = QStringLiteral(VELMORA_SERVICE_FILES);
    copyFolder(files + QStringLiteral("/templates"), root_.filePath(QStringLiteral("templates")));
    copyFolder(files + QStringLiteral("/css"), root_.filePath(QStringLiteral("css")));
    QDir().mkpath(root_.filePath(QStringLiteral("js")));

    service::ServiceOptions options;
    options.root = root_.path();
    options.executable = QCoreApplication::applicationFilePath();
    if (database)
        options.database = *database;
    else
        options.databaseProblem = QStringLiteral("The test gave the service no database.");
    if (adjust)
        adjust(options);
    // The options are handed over after `adjust` has run, so its changes count. Port 0 lets the
    // system pick a free port, and start returns the one it got.
    service_ = std::make_unique<service::Service>(options);
    port_ = service_->start(QStringLiteral("127.0.0.1"), 0);
}

RunningService::~RunningService() {
    service_->stop();
}

test::http::Client RunningService::client(const std::string& fromAddress) const {
    test::http::Client c("127.0.0.1", port_);
    c.set_connection_timeout(10);
    c.set_read_timeout(60);
    if (!fromAddress.empty())
        c.set_interface(fromAddress);
    return c;
}

// prepare() uses scratch_ while running_ is being built, so scratch_ must stay declared before
// running_. Destruction runs the other way: the service stops before its database goes.
ServedDatabase::ServedDatabase(const std::function<void(db::Db&)>& seed,
                               const std::function<void(service::ServiceOptions&)>& adjust)
    : running_(&prepare(seed), adjust) {}

const db::ConnectionSettings& ServedDatabase::prepare(const std::function<void(db::Db&)>& seed) {
    db::Db d = scratch_.openWithSchema();
    seed(d);
    return scratch_.settings();
}

int connectTo(int port, const char* from, int receiveBuffer) {
    // The receive buffer is set before connect because TCP settles its window scale in the
    // handshake.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    // The local port stays 0, so the system chooses it; the bind fixes just the source address.
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, "127.0.0.1", &service.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&service), sizeof service) != 0)
        qFatal("cannot connect to the service");
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        // send may take part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
        // closed connection into an error here instead of a SIGPIPE that would end the test
        // program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

std::string readAnswer(int fd) {
    std::string answer;
    char byte;
    // Reading byte by byte stops exactly at the blank line, leaving the body and a following
    // answer in the socket.
    while (answer.find("\r\n\r\n") == std::string::npos) {
        if (::recv(fd, &byte, 1, 0) != 1)
            return std::string();
        answer += byte;
    }
    const std::size_t at = answer.find("\r\nContent-Length: ");
    // 18 is the length of "\r\nContent-Length: ", and stoul stops at the line's end. Without the
    // header the length is 0 and the head alone is returned.
    std::size_t length = at == std::string::npos ? 0 : std::stoul(answer.substr(at + 18));
    for (char buffer[4096]; length > 0;) {
        // Asking for no more than `length` keeps the next answer on the connection unread: for a
        // body of 5000 bytes, 4096 at most are asked for first.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, length), 0);
        if (n <= 0)
            return std::string();
        answer.append(buffer, std::size_t(n));
        length -= std::size_t(n);
    }
    return answer;
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
}

std::string header(const test::http::Result& r, const char* name) {
    // A request that got no response also gives "(none)".
    if (!r || !r->has_header(name))
        return "(none)";
    return r->get_header_value(name);
}

} // namespace velmora::test
