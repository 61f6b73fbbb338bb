// The service's sample surface: server methods, pages, static files, the invoker page for
// local callers only, and the limit of requests handled at once.
#include "runningservice.h"
#include "samplepages.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using namespace velmora;
using test::header;
using test::RunningService;
using test::writeFile;

namespace {

// A gzip text unpacked.
std::string gunzip(const std::string& packed) {
    // Zeroed allocator fields make zlib use its own default allocation.
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib accept the gzip format only. An answer
    // that was not compressed, or that has a zlib header, therefore fails to unpack.
    inflateInit2(&z, 15 + 16);
    // There is room for 1 MiB of text and no loop to enlarge it. A longer text would not reach the
    // end of the stream, and the result would be empty.
    std::string out(1024 * 1024, '\0');
    // The zlib field is not const by default, but inflate only reads its input, so the cast does
    // not lead to a write into the string.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // All the input and all the room are given at once, so a single call is enough. Z_STREAM_END
    // is returned only when the stream is complete and its checksum matches.
    const int rc = inflate(&z, Z_FINISH);
    // A failure gives an empty string, which cannot equal the expected text in the caller.
    out.resize(rc == Z_STREAM_END ? z.total_out : 0);
    inflateEnd(&z);
    return out;
}

} // namespace

class ServiceSamplesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverMethods_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::newRow("echo") << "/datasnap/rest/TServerMethods2/EchoString/hello%20there"
                              << "{\"result\":[\"hello there\"]}";
        // Nothing after the last slash counts as one empty argument, not as a missing one.
        QTest::newRow("echo empty") << "/datasnap/rest/TServerMethods2/EchoString/"
                                    << "{\"result\":[\"\"]}";
        QTest::newRow("reverse") << "/datasnap/rest/TServerMethods2/ReverseString/abc"
                                 << "{\"result\":[\"cba\"]}";
        // %E1%83%90 is the letter ა and %22 a quote, so the argument ა"b turns into b"ა, with the
        // quote escaped in the JSON. Reversing bytes would break the letter.
        QTest::newRow("reverse Georgian and a quote")
            << "/datasnap/rest/TServerMethods2/ReverseString/%E1%83%90%22b"
            << "{\"result\":[\"b\\\"ა\"]}";
        // The path must be split before %2F is decoded, or this would become two arguments.
        QTest::newRow("encoded slash stays in the argument")
            << "/datasnap/rest/TServerMethods2/EchoString/a%2Fb"
            << "{\"result\":[\"a/b\"]}";
    }
    void serverMethods() {
        QFETCH(QString, path);
        QFETCH(QString, body);
        RunningService running(nullptr);
        const test::http::Result r = running.client().Get(path.toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(QString::fromStdString(r->body), body);
    }

    void reverseKeepsSurrogatePairs() {
        const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // one character, two units
        // Reversing unit by unit would swap the two halves of the pair and leave invalid text.
        // Here a, high, low, b has to become b, high, low, a. The function is called directly, so
        // no service is started.
        QCOMPARE(service::samples::reverseString(u'a' + clef + u'b'), u'b' + clef + u'a');
    }

    // The root page from its template, tags replaced; the invoker link only for local callers.
    void rootPage() {
        RunningService running(nullptr);
        test::http::Result r = running.client().Get("/");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        // Template tags begin with these two characters, so finding none means that each tag was
        // replaced.
        QVERIFY(r->body.find("<#") == std::string::npos);
        QVERIFY(r->body.find(std::to_string(running.port())) != std::string::npos);
        QVERIFY(r->body.find("/js/serverfunctions.js") != std::string::npos);
        QVERIFY(r->body.find("href=\"/ServerFunctionInvoker\"") != std::string::npos);

        r = running.client("127.0.0.2").Get("/");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(r->body.find("ServerFunctionInvoker") == std::string::npos);

        // A remote caller gets the same redirect as for an unknown path, so hiding the link is not
        // the only barrier.
        r = running.client("127.0.0.2").Get("/ServerFunctionInvoker");
        QVERIFY(r);
        QCOMPARE(r->status, 302);
        QCOMPARE(header(r, "Location"), std::string("/"));

        // The local caller reaches the page in lower case too, so the check of the caller has to
        // hold for any spelling of the path.
        r = running.client().Get("/serverfunctioninvoker");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(r->body.find("<title>Server Functions</title>") != std::string::npos);
        // A header cannot make a remote caller local.
        r = running.client("127.0.0.2")
                .Get("/ServerFunctionInvoker",
                     test::http::Headers{{"X-Forwarded-For", "127.0.0.1"}});
        QVERIFY(r);
        QCOMPARE(r->status, 302);
    }

    void tagsAndMissingTemplate() {
        RunningService running(nullptr);
        // The template tries tag names in a different case, a tag with an attribute and a tag
        // nobody knows. The unknown one is replaced by nothing, which leaves the two bars side by
        // side in the expected text.
        writeFile(running.root() + QStringLiteral("/templates/ReverseString.html"),
                  "[<#PORT>|<#Unknown a=1>|<#classname>|<#loginrequired>]");
        test::http::Result r = running.client().Get("/ReverseString");
        QVERIFY(r);
        QCOMPARE(r->body, "[" + std::to_string(running.port()) + "||TServerMethods2|false]");
        // The root page is built from this same template, so removing it must turn the next
        // request for / into the error page.
        QFile::remove(running.root() + QStringLiteral("/templates/ReverseString.html"));
        r = running.client().Get("/");
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(r->body.find("Internal Application Error") != std::string::npos);
    }

    void staticFiles() {
        RunningService running(nullptr);
        const QString root = running.root();
        // The capital extension checks that the kind of a file is found without regard to case.
        writeFile(root + QStringLiteral("/css/extra.CSS"), "p{}");
        writeFile(root + QStringLiteral("/pages/a.html"), "<p>a</p>");
        writeFile(root + QStringLiteral("/secret.txt"), "no");
        // This file really exists beside the root folder and has a kind that is served, so a
        // refusal below cannot come from a missing file or from its extension.
        writeFile(root + QStringLiteral("/../outside.css"), "outside");
        // The link lies inside the root and has an allowed name, so only resolving it shows that
        // the content is outside.
        QFile::link(root + QStringLiteral("/../outside.css"), root + QStringLiteral("/link.css"));
        QDir(root).mkdir(QStringLiteral("jump"));
        // Here a folder on the way is the link, not the file itself. The canonical path gives the
        // link a target without a ".." in it.
        QFile::link(QFileInfo(root + QStringLiteral("/..")).canonicalFilePath(),
                    root + QStringLiteral("/jump/up"));

        test::http::Client c = running.client();
        test::http::Result r = c.Get("/css/extra.CSS");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(header(r, "Content-Type"), std::string("text/css"));
        QCOMPARE(r->body, std::string("p{}"));
        r = c.Get("/pages/a.html");
        QVERIFY(r);
        QCOMPARE(header(r, "Content-Type"), std::string("text/html"));

        // Never served: other kinds, templates, anything outside the folder.
        for (const char* path :
             {"/secret.txt", "/templates/ReverseString.html", "/TEMPLATES/ReverseString.html",
              "/../outside.css", "/%2e%2e/outside.css", "/css/%2E%2E/%2e%2e/outside.css",
              "//etc/passwd.css", "/link.css", "/jump/up/outside.css", "/missing.css"}) {
            // The list mixes a kind that is not served, the templates folder in two spellings,
            // ".." plain and encoded, a double slash, both links and a missing file. All of them
            // get the same empty redirect, so the answer does not tell an existing file from a
            // missing one.
            r = c.Get(path);
            QVERIFY(r);
            QVERIFY2(r->status == 302, path);
            QVERIFY2(r->body.empty(), path);
        }
        // A static file is served for GET only.
        r = c.Post("/css/extra.CSS", "", "text/plain");
        QVERIFY(r);
        QCOMPARE(r->status, 302);
    }

    void staticKinds_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("type");
        QTest::newRow("svg") << "/app/icon.svg"
                             << "image/svg+xml";
        QTest::newRow("manifest") << "/app/app.webmanifest"
                                  << "application/manifest+json";
        QTest::newRow("font") << "/app/a.woff2"
                              << "font/woff2";
        // A path that names a folder gets the index.html in it, and the row below expects the same
        // without the final slash, with no redirect in between.
        QTest::newRow("folder page") << "/app/"
                                     << "text/html";
        QTest::newRow("folder page without the slash") << "/app"
                                                       << "text/html";
        // An empty type marks a path that is not served. No index.html is written to this folder,
        // so there is nothing to show for it and no listing either.
        QTest::newRow("folder without a page") << "/css/"
                                               << "";
        QTest::newRow("templates stay closed") << "/templates/"
                                               << "";
    }
    void staticKinds() {
        QFETCH(QString, path);
        QFETCH(QString, type);
        RunningService running(nullptr);
        // Each file holds its own name as content, so the body tells which file was served.
        for (const char* name : {"icon.svg", "app.webmanifest", "a.woff2", "index.html"})
            writeFile(running.root() + QStringLiteral("/app/") + QLatin1String(name), name);
        // Without this page the redirect for /templates/ could simply mean that the folder has no
        // index.html.
        writeFile(running.root() + QStringLiteral("/templates/index.html"), "closed");
        const test::http::Result r = running.client().Get(path.toStdString());
        QVERIFY(r);
        if (type.isEmpty()) {
            QCOMPARE(r->status, 302);
            return;
        }
        QCOMPARE(r->status, 200);
        QCOMPARE(QString::fromStdString(header(r, "Content-Type")), type);
        // "/app/" has five characters, so mid(5) of "/app/icon.svg" gives "icon.svg", the content
        // of that file. The two folder paths are not longer than that and go to the other branch.
        if (path.startsWith(QStringLiteral("/app/")) && path.size() > 5)
            QCOMPARE(QString::fromStdString(r->body), path.mid(5));
        else
            QCOMPARE(r->body, std::string("index.html"));
    }

    // A browser keeps a static file and asks whether it is still current: the same version
    // answers 304 without a body, a changed file its new content and validator.
    void staticFilesRevalidate() {
        RunningService running(nullptr);
        const QString file = running.root() + QStringLiteral("/app/index.html");
        writeFile(file, "one");
        test::http::Client c = running.client();
        const test::http::Result first = c.Get("/app/");
        QVERIFY(first);
        QCOMPARE(first->status, 200);
        // The value no-cache lets a browser keep the file but makes it ask before each use, which
        // is what the conditional requests below imitate.
        QCOMPARE(header(first, "Cache-Control"), std::string("no-cache"));
        const std::string tag = header(first, "ETag");
        const std::string modified = header(first, "Last-Modified");
        // The first character must be the quote itself, so this is a strong tag without W/, and
        // there must be something between the quotes.
        QVERIFY(tag.size() > 2 && tag.front() == '"' && tag.back() == '"');
        // An HTTP date has a fixed length: "Mon, 01 Jan 2001 00:00:00 GMT" is 29 characters.
        QVERIFY(modified.size() == 29 && modified.ends_with(" GMT"));

        // The second case puts the tag last in a list and marks it weak, so the service has to
        // search the whole list and ignore the W/ prefix when it compares.
        for (const test::http::Headers& asked :
             {test::http::Headers{{"If-None-Match", tag}},
              test::http::Headers{{"If-None-Match", "\"x\", W/" + tag}},
              test::http::Headers{{"If-Modified-Since", modified}}}) {
            // The validators came from /app/ and are used here for /app/index.html. Both paths
            // lead to one file, so they must share them.
            const test::http::Result r = c.Get("/app/index.html", asked);
            QVERIFY(r);
            QCOMPARE(r->status, 304);
            QVERIFY(r->body.empty());
            QCOMPARE(header(r, "ETag"), tag);
        }
        // A tag of another version, or another date (a later one too: a file put back to an
        // older version), gets the file.
        for (const test::http::Headers& asked :
             {test::http::Headers{{"If-None-Match", "\"other\""}},
              test::http::Headers{{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}},
              test::http::Headers{{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}}) {
            const test::http::Result r = c.Get("/app/index.html", asked);
            QVERIFY(r);
            QCOMPARE(r->status, 200);
            QCOMPARE(r->body, std::string("one"));
        }

        // Both writes may fall into the same second, which a Last-Modified date cannot tell apart.
        // The new text also has another length.
        writeFile(file, "two, longer");
        // The old tag is sent again, so a tag that did not change with the file would wrongly give
        // a 304 here.
        const test::http::Result changed =
            c.Get("/app/", test::http::Headers{{"If-None-Match", tag}});
        QVERIFY(changed);
        QCOMPARE(changed->status, 200);
        QCOMPARE(changed->body, std::string("two, longer"));
        QVERIFY(header(changed, "ETag") != tag);
    }

    // One well-formed range of a static file is served (206); a list of them, another unit or
    // a malformed one gets the whole file; a range past the end gets 416 with the file's size.
    void staticRanges_data() {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QByteArray>("ifRange");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("body");
        // The If-Range value comes last and is empty by default, which means that the header is
        // not sent at all.
        const auto row = [](const char* name, const char* range, int status,
                            const char* contentRange, const char* body, const char* ifRange = "") {
            QTest::newRow(name) << QByteArray(range) << QByteArray(ifRange) << status
                                << QByteArray(contentRange) << QByteArray(body);
        };
        // Both ends of a range are included, so 0-3 is four bytes. The number after the slash is
        // the full size, 10 for the file of digits.
        row("first bytes", "bytes=0-3", 206, "bytes 0-3/10", "0123");
        row("from a byte on", "bytes=6-", 206, "bytes 6-9/10", "6789");
        // Without a first number the value counts from the end: the last 3 of 10 bytes are 7 to 9.
        row("the last bytes", "bytes=-3", 206, "bytes 7-9/10", "789");
        // An end beyond the file is no error as long as the start lies inside it; 100 is cut to
        // the last byte, 9.
        row("past the end, cut", "bytes=8-100", 206, "bytes 8-9/10", "89");
        row("two ranges", "bytes=0-0,2-2", 200, "(none)", "0123456789");
        row("2 700 ranges", "bytes=0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-", 200, "(none)",
            "0123456789");
        row("another unit", "items=0-3", 200, "(none)", "0123456789");
        // An end before the start makes the range malformed, so the header is ignored, unlike a
        // valid range that finds no bytes in the file.
        row("backwards", "bytes=5-2", 200, "(none)", "0123456789");
        row("no number", "bytes=a-3", 200, "(none)", "0123456789");
        row("past the end", "bytes=99999-", 416, "bytes */10", "");
        // The last zero bytes are a well-formed request for nothing, so it counts as a range that
        // cannot be met.
        row("an empty suffix", "bytes=-0", 416, "bytes */10", "");
        // If-Range asks for the part only if the file is still the named version. The tag does not
        // match, so the whole file comes and the client cannot join parts of two versions.
        row("for another version", "bytes=0-3", 200, "(none)", "0123456789", "\"old\"");
    }
    void staticRanges() {
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, ifRange);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, body);
        RunningService running(nullptr);
        writeFile(running.root() + QStringLiteral("/app/digits.js"), "0123456789");
        test::http::Headers asked{{"Range", range.toStdString()}};
        if (!ifRange.isEmpty())
            asked.emplace_back("If-Range", ifRange.toStdString());
        const test::http::Result r = running.client().Get("/app/digits.js", asked);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(header(r, "Content-Range"), contentRange.toStdString());
        // The 416 rows have an empty body column that is not compared: the answer carries an error
        // page in Georgian and closes the connection.
        if (status == 416) {
            QCOMPARE(header(r, "Connection"), std::string("close"));
            QVERIFY2(QString::fromStdString(r->body).contains(
                         QStringLiteral("ფაილის მოთხოვნილი ნაწილი არ არსებობს.")),
                     r->body.c_str());
        } else {
            QCOMPARE(r->body, body.toStdString());
            QCOMPARE(header(r, "Accept-Ranges"), std::string("bytes"));
        }
    }

    // A browser that takes gzip gets the file compressed, and its validators are the file's.
    void staticFilesCompressed() {
        RunningService running(nullptr);
        // Thirteen bytes repeated 200 times make 2600, so the packed body has to stay below 650
        // bytes further down. Such repetitive text compresses far better than that.
        const QByteArray text = QByteArray("const a = 1;\n").repeated(200);
        writeFile(running.root() + QStringLiteral("/app/a.js"), text);
        const test::http::Result plain = running.client().Get("/app/a.js");
        const test::http::Result packed =
            running.client().Get("/app/a.js", test::http::Headers{{"Accept-Encoding", "gzip, br"}});
        // A quality of 0 means that the client refuses gzip, so finding the word in the header is
        // not enough to compress.
        const test::http::Result refused =
            running.client().Get("/app/a.js", test::http::Headers{{"Accept-Encoding", "gzip;q=0"}});
        QVERIFY(plain && packed && refused);
        QCOMPARE(header(plain, "Content-Encoding"), std::string("(none)"));
        QCOMPARE(header(refused, "Content-Encoding"), std::string("(none)"));
        QCOMPARE(header(packed, "Content-Encoding"), std::string("gzip"));
        // The tag is the same in both forms, so a browser can check a copy it got compressed
        // against the file itself.
        QCOMPARE(header(packed, "ETag"), header(plain, "ETag"));
        // Vary tells a cache that the answer depends on this request header, so it does not hand
        // the packed bytes to a client that cannot unpack them.
        QCOMPARE(header(packed, "Vary"), std::string("Accept-Encoding"));
        QVERIFY(packed->body.size() < std::size_t(text.size()) / 4);
        QCOMPARE(gunzip(packed->body), text.toStdString());
    }

    // The root page leads to the waiter app.
    void rootPageLinksTheWaiterApp() {
        RunningService running(nullptr);
        // The link is looked for as a remote caller because, unlike the invoker link, it has to be
        // there for everyone.
        const test::http::Result r = running.client("127.0.0.2").Get("/");
        QVERIFY(r);
        QVERIFY(r->body.find("href=\"/waiter/\"") != std::string::npos);
    }

    // The proxy is written when missing or older than the program.
    void proxyScript() {
        RunningService running(nullptr);
        const QString file = running.root() + QStringLiteral("/js/serverfunctions.js");
        test::http::Result r = running.client().Get("/js/serverfunctions.js");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(header(r, "Content-Type"), std::string("text/javascript"));
        QVERIFY(r->body.find("TServerMethods2.prototype.ReverseString") != std::string::npos);
        QVERIFY(QFile::exists(file));

        // The service is still running, so the file has to be written again by the request and not
        // only at the start.
        QFile::remove(file);
        r = running.client().Get("/js/serverfunctions.js");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(QFile::exists(file));

        writeFile(file, "old");
        QFile f(file);
        // The time can be set only on an open file, and ReadWrite opens it without cutting its
        // content.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The year 2000 is earlier than any build of the program, so the file counts as outdated.
        // The old text has to be replaced, not served.
        f.setFileTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime);
        f.close();
        r = running.client().Get("/js/serverfunctions.js");
        QVERIFY(r);
        QVERIFY(r->body.find("TServerMethods2") != std::string::npos);

        // Only js/serverfunctions.js itself is ever written.
        const auto files = [&] {
            QStringList all;
            // entryList does not go into subfolders, so the root and the two folders that the
            // paths below could touch are listed one by one.
            for (const char* folder : {"", "/css", "/js"})
                all << QDir(running.root() + QLatin1String(folder)).entryList(QDir::Files);
            return all;
        };
        const QStringList before = files();
        // These paths have the right name in another folder, or the right folder with another
        // case. They are redirected, and the comparison of the lists after the loop shows that
        // asking for them created no file.
        for (const char* path : {"/serverfunctions.js", "/css/serverfunctions.js",
                                 "/js/ServerFunctions.js", "/js/SERVERFUNCTIONS.JS"}) {
            r = running.client().Get(path);
            QVERIFY(r);
            QVERIFY2(r->status == 302, path);
        }
        QCOMPARE(files(), before);
    }

    // The requests of one address take their turn: at most four of them are answered at once
    // and the rest wait, while another address is answered at once. One that waited longer than
    // the limit is refused with 503, Retry-After and a Georgian page, never with a busy text.
    // The requests wait on a template that is a pipe nobody writes to yet.
    void requestsTakeTurns() {
        // The limit is short to keep the test quick, and the pause further down is computed from
        // it, so the two stay in step.
        const auto queueWait = std::chrono::milliseconds(500);
        RunningService running(nullptr,
                               [&](service::ServiceOptions& o) { o.limits.queueWait = queueWait; });
        const QString page = running.root() + QStringLiteral("/templates/ReverseString.html");
        // mkfifo fails if the name is taken, so the ordinary template has to go first.
        QFile::remove(page);
        // Opening a pipe for reading blocks until someone opens it for writing. A request that
        // reaches the template therefore stays active for as long as the test wants.
        QCOMPARE(mkfifo(QFile::encodeName(page).constData(), 0600), 0);

        // Twelve requests fill the four places of one address and leave eight waiting.
        constexpr int sent = 12;
        std::vector<std::thread> waiting;
        // The vector gets its full size before the threads start and each thread writes only its
        // own element, so no lock is needed.
        std::vector<test::http::Result> answers(sent);
        std::atomic<int> finished{0};
        for (int i = 0; i < sent; ++i)
            waiting.emplace_back([&, i] {
                answers[std::size_t(i)] = running.client().Get("/ReverseString");
                ++finished;
            });
        // All twelve connections have to be there before the active requests are counted, or a
        // count of 4 could just mean that the others had not arrived yet.
        QTRY_COMPARE_WITH_TIMEOUT(running.service().connections(), sent, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(running.service().activeRequests(), 4, 60000);

        // This method uses no template, so the pipe does not hold it up; only a queue shared
        // between addresses could.
        const test::http::Result other =
            running.client("127.0.0.2").Get("/datasnap/rest/TServerMethods2/EchoString/x");
        QVERIFY(other);
        QCOMPARE(other->status, 200);
        // The other request has ended and given its place back, while the first four are still
        // held by the pipe.
        QCOMPARE(running.service().activeRequests(), 4);

        // The eight still waiting pass the limit (with room for the last of them to arrive).
        std::this_thread::sleep_for(queueWait + std::chrono::seconds(1));
        // Let them go: open the pipe for writing and close it until every one has finished (a
        // reader that came late waits for the next round).
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // With O_NONBLOCK the open fails when nobody is reading, instead of blocking the
                // test thread. The macro then simply tries again.
                const int fd = ::open(QFile::encodeName(page).constData(), O_WRONLY | O_NONBLOCK);
                // The open releases the blocked readers, and closing at once gives them the end of
                // the file. They see an empty template, which is still answered with 200.
                if (fd >= 0)
                    ::close(fd);
                return finished.load() == sent;
            }(),
            60000);
        // The answers may be read only after the joins, when no thread can still be writing to
        // them.
        for (std::thread& t : waiting)
            t.join();
        // Either status may come at any index, because the threads arrive in no fixed order. Only
        // the number of served requests is fixed.
        int served = 0;
        for (const test::http::Result& r : answers) {
            QVERIFY(r);
            QVERIFY2(r->status == 200 || r->status == 503, r->reason.c_str());
            QVERIFY(r->body.find("Maximum number") == std::string::npos);
            if (r->status == 200) {
                ++served;
                continue;
            }
            QCOMPARE(header(r, "Retry-After"), std::string("1"));
            QVERIFY2(QString::fromStdString(r->body).contains(
                         QStringLiteral("სერვისი ახლა გადატვირთულია")),
                     r->body.c_str());
        }
        // Exactly the four that held a place get the page; the other eight waited longer than the
        // limit and are refused.
        QCOMPARE(served, 4);
        // Both the served and the refused requests must leave the count at zero, or places would
        // be lost for good.
        QCOMPARE(running.service().activeRequests(), 0);
    }

    void largeBodyIsRefused() {
        RunningService running(nullptr);
        // The body is one byte over 1 MiB. It is not valid JSON and there is no database, so a 413
        // shows that the size is judged before either of these can cause another error.
        const test::http::Result r = running.client().Post(
            "/shekveta", std::string(1024 * 1024 + 1, ' '), "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 413);
    }
};

// This main creates an application without a GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(ServiceSamplesTest)
#include "tst_service_samples.moc"
