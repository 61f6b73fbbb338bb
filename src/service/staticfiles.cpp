// Serving the static files beside the program (the waiter app, style sheets, scripts).
#include "staticfiles.h"

#include "compression.h"
#include "samplepages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <boost/beast/core/string.hpp>

#include <charconv>
#include <mutex>
#include <unordered_map>

namespace velmora::service::staticfiles {

namespace {

const std::pair<const char*, const char*> contentTypes[] = {
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"png", "image/x-png"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webmanifest", "application/manifest+json"},
    {"woff2", "font/woff2"},
};

const char* contentTypeOf(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const auto& [extension, type] : contentTypes)
        if (suffix == QLatin1String(extension))
            return type;
    return nullptr;
}

bool isInside(const QString& path, const QString& folder) {
    return path.startsWith(folder + u'/');
}

// A file's validator: its size and modification time, which change with every new version.
std::string entityTag(qint64 size, const QDateTime& modified) {
    return '"' + QByteArray::number(size, 16).toStdString() + '-' +
           QByteArray::number(modified.toMSecsSinceEpoch(), 16).toStdString() + '"';
}

// A time as HTTP writes it: "Wed, 16 Dec 2026 01:05:00 GMT".
std::string httpDate(const QDateTime& t) {
    return QLocale::c()
        .toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

// Whether the browser's copy is still the file's current version: If-None-Match names its tag
// (or "*"); without If-None-Match, If-Modified-Since is the very date sent with this version
// (a file put back to an older version is no copy's current one).
bool stillCurrent(const Request& request, const std::string& tag, const std::string& modified) {
    if (request.hasHeader("If-None-Match")) {
        const std::string_view asked = request.header("If-None-Match");
        const QString tags = QString::fromUtf8(asked.data(), qsizetype(asked.size()));
        for (QString t : tags.split(u',')) {
            t = t.trimmed();
            if (t.startsWith(QStringLiteral("W/")))
                t = t.mid(2);
            if (t == u"*" || t.toStdString() == tag)
                return true;
        }
        return false;
    }
    return request.hasHeader("If-Modified-Since") &&
           request.header("If-Modified-Since") == modified;
}

// One byte range asked of a file (Range: bytes=...), from `first` to `last` included.
struct ByteRange {
    enum class Kind { None, Satisfiable, Unsatisfiable };
    Kind kind = Kind::None;
    qint64 first = 0;
    qint64 last = 0;
};

// Digits only, the whole text: a byte position.
std::optional<qint64> byteNumber(std::string_view digits) {
    qint64 n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || digits.front() == '-' || error != std::errc() ||
        end != digits.data() + digits.size())
        return std::nullopt;
    return n;
}

// What a Range header asks of a file of `size` bytes. Only one range is served: a list of
// them, another unit or a malformed one asks for nothing (the whole file is sent).
ByteRange rangeOf(std::string_view value, qint64 size) {
    ByteRange r;
    const std::size_t eq = value.find('=');
    if (eq == std::string_view::npos || !boost::beast::iequals(value.substr(0, eq), "bytes"))
        return r;
    const std::string_view asked = trimmed(value.substr(eq + 1));
    const std::size_t dash = asked.find('-');
    if (dash == std::string_view::npos || asked.find(',') != std::string_view::npos)
        return r;
    const std::string_view from = asked.substr(0, dash);
    const std::string_view to = asked.substr(dash + 1);
    if (from.empty()) {
        // The last n bytes.
        const std::optional<qint64> n = byteNumber(to);
        if (!n)
            return r;
        if (*n == 0 || size == 0) {
            r.kind = ByteRange::Kind::Unsatisfiable;
            return r;
        }
        r.kind = ByteRange::Kind::Satisfiable;
        r.first = std::max<qint64>(0, size - *n);
        r.last = size - 1;
        return r;
    }
    const std::optional<qint64> first = byteNumber(from);
    const std::optional<qint64> last =
        to.empty() ? std::optional<qint64>(size - 1) : byteNumber(to);
    if (!first || !last || (!to.empty() && *last < *first))
        return r;
    if (*first >= size) {
        r.kind = ByteRange::Kind::Unsatisfiable;
        return r;
    }
    r.kind = ByteRange::Kind::Satisfiable;
    r.first = *first;
    r.last = std::min(*last, size - 1);
    return r;
}

// The static files as last read, by path, with their compressed form: a file is read (and
// compressed) again only when its size or time changes.
class FileCache {
public:
    struct File {
        qint64 size = -1;
        QDateTime modified;
        std::shared_ptr<const std::string> content;
        std::shared_ptr<const std::string> gzipped; // made when first asked for
    };

    File get(const QString& path, qint64 size, const QDateTime& modified) {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(path);
        if (it == files_.end() || it->second.size != size || it->second.modified != modified)
            return File();
        return it->second;
    }
    void put(const QString& path, const File& file) {
        if (file.size > maxFile)
            return;
        std::lock_guard lock(mutex_);
        if (files_.size() >= maxFiles && !files_.count(path))
            files_.clear();
        files_[path] = file;
    }

private:
    static constexpr qint64 maxFile = 4 * 1024 * 1024;
    static constexpr std::size_t maxFiles = 64;
    std::mutex mutex_;
    std::unordered_map<QString, File> files_;
};

FileCache& fileCache() {
    static FileCache cache;
    return cache;
}

// Writes js/serverfunctions.js when it is missing or older than the program.
void refreshProxy(const Exchange& x, const QString& file) {
    const QFileInfo target(file);
    const QFileInfo program(x.options.executable);
    if (target.exists() && !(program.exists() && program.lastModified() > target.lastModified()))
        return;
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(samples::proxyScript());
}

} // namespace

bool staticFile(Exchange& x) {
    if (x.method != Method::Get && x.method != Method::Head)
        return false;
    if (x.path.contains(QChar(0)) || x.path.contains(u'\\'))
        return false;
    const QString root = QFileInfo(x.options.root).canonicalFilePath();
    if (root.isEmpty())
        return false;
    QString path = x.path;
    // A folder that holds an index.html is that page, with or without the final "/".
    if (!contentTypeOf(path))
        path += path.endsWith(u'/') ? QStringLiteral("index.html") : QStringLiteral("/index.html");
    const char* type = contentTypeOf(path);
    if (!type)
        return false;
    const QString requested = QDir::cleanPath(root + u'/' + path);
    const QFileInfo requestedInfo(requested);
    // The folder must lie inside the root, symbolic links resolved, and not be templates/.
    const QString folder = QFileInfo(requestedInfo.absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || (folder != root && !isInside(folder, root)))
        return false;
    const QString templates = root + QStringLiteral("/templates");
    if (folder.compare(templates, Qt::CaseInsensitive) == 0 ||
        folder.startsWith(templates + u'/', Qt::CaseInsensitive))
        return false;
    // The proxy has one place; a request for any other name or folder writes nothing.
    if (folder == root + QStringLiteral("/js") && requestedInfo.fileName() == u"serverfunctions.js")
        refreshProxy(x, folder + QStringLiteral("/serverfunctions.js"));

    const QString file = QFileInfo(folder + u'/' + requestedInfo.fileName()).canonicalFilePath();
    if (file.isEmpty() || !isInside(file, root) || !QFileInfo(file).isFile())
        return false;
    const QString relative = file.mid(root.size() + 1);
    if (relative.startsWith(QStringLiteral("templates/"), Qt::CaseInsensitive))
        return false;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A browser keeps the file and asks each time whether it is still current, so a reload
    // costs one short answer and a new version is taken at once.
    // The validators are those of the file opened, whatever the path names meanwhile.
    const QDateTime modified = f.fileTime(QFileDevice::FileModificationTime);
    const qint64 size = f.size();
    const std::string tag = entityTag(size, modified);
    const std::string lastModified = httpDate(modified);
    x.response.set("Cache-Control", "no-cache");
    x.response.set("ETag", tag);
    x.response.set("Last-Modified", lastModified);
    x.response.set("Accept-Ranges", "bytes");
    const bool compressible = compression::compressible(type);
    if (compressible)
        x.response.set("Vary", "Accept-Encoding");
    if (stillCurrent(x.request, tag, lastModified)) {
        x.response.status = 304;
        return true;
    }
    FileCache::File kept = fileCache().get(file, size, modified);
    if (!kept.content) {
        QByteArray content = f.readAll();
        if (content.size() != size)
            return false; // changed while it was read: the next request reads it again
        kept.size = size;
        kept.modified = modified;
        kept.content = std::make_shared<const std::string>(content.toStdString());
        fileCache().put(file, kept);
    }

    // One range of the file, when asked for this version of it (If-Range).
    if (x.request.hasHeader("Range") && x.method == Method::Get) {
        const std::string_view ifRange = x.request.header("If-Range");
        const ByteRange range = ifRange.empty() || ifRange == tag || ifRange == lastModified
                                    ? rangeOf(x.request.header("Range"), size)
                                    : ByteRange();
        if (range.kind == ByteRange::Kind::Unsatisfiable) {
            x.sendStatusPage(416, QStringLiteral("ფაილის მოთხოვნილი ნაწილი არ არსებობს."));
            x.response.set("Content-Range", "bytes */" + std::to_string(size));
            x.response.set("Connection", "close");
            return true;
        }
        if (range.kind == ByteRange::Kind::Satisfiable) {
            x.response.status = 206;
            x.response.set("Content-Range", "bytes " + std::to_string(range.first) + '-' +
                                                std::to_string(range.last) + '/' +
                                                std::to_string(size));
            x.response.setBody(kept.content->substr(std::size_t(range.first),
                                                    std::size_t(range.last - range.first + 1)),
                               type);
            return true;
        }
    }

    x.response.status = 200;
    if (compressible && size > 0 && compression::acceptsGzip(x.request.header("Accept-Encoding"))) {
        if (!kept.gzipped) {
            kept.gzipped = std::make_shared<const std::string>(compression::gzip(*kept.content));
            fileCache().put(file, kept);
        }
        x.response.set("Content-Encoding", "gzip");
        x.response.setBody(kept.gzipped, type);
        return true;
    }
    x.response.setBody(kept.content, type);
    return true;
}

} // namespace velmora::service::staticfiles
