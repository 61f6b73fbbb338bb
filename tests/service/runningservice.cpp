#include "runningservice.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace velmora::test {

namespace {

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

ServedDatabase::ServedDatabase(const std::function<void(db::Db&)>& seed)
    : running_(&prepare(seed)) {}

const db::ConnectionSettings& ServedDatabase::prepare(const std::function<void(db::Db&)>& seed) {
    db::Db d = scratch_.openWithSchema();
    seed(d);
    return scratch_.settings();
}

std::string header(const test::http::Result& r, const char* name) {
    if (!r || !r->has_header(name))
        return "(none)";
    return r->get_header_value(name);
}

} // namespace velmora::test
