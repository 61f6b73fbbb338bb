// HTTPS on the service's port with a certificate of its own: answers and cookies as over
// HTTP, a client that never finishes its handshake holds up nobody, a certificate that cannot
// be used starts nothing. The client is curl, as a browser would be.
#include "runningservice.h"
#include "scratchdb.h"

#include <QtTest>

#include <unistd.h>

using namespace velmora;

namespace {

// A self-signed certificate for 127.0.0.1 in `folder`: cert.pem and key.pem.
void makeCertificate(const QString& folder) {
    QString output;
    const int status = test::runTool(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", folder + "/key.pem", "-out",
         folder + "/cert.pem"},
        &output);
    QVERIFY2(status == 0, qPrintable(output));
}

// curl's answer: the head and the body.
QString curl(const QString& folder, int port, const QStringList& extra) {
    QString output;
    QStringList args{"-s", "-i", "--max-time", "20", "--cacert", folder + "/cert.pem"};
    args << extra << QStringLiteral("https://127.0.0.1:%1/pair").arg(port);
    test::runTool(QStringLiteral("curl"), args, &output);
    return output;
}

} // namespace

class ServiceTlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void httpsAnswersAndCookies() {
        test::ScratchDatabase scratch;
        scratch.openWithSchema();
        makeCertificate(scratch.folder());
        test::RunningService running(&scratch.settings(), [&](service::ServiceOptions& o) {
            o.tlsCertificate = scratch.folder() + "/cert.pem";
            o.tlsKey = scratch.folder() + "/key.pem";
            o.trustLoopback = false;
        });
        // A client that connects and never says a word of its handshake.
        const int silent = test::connectTo(running.port());
        // This machine plays a phone: pairing answers, and its cookie is for HTTPS only.
        const QString answer = curl(scratch.folder(), running.port(), {"-X", "POST"});
        QVERIFY2(answer.startsWith(QStringLiteral("HTTP/1.1 200")), qPrintable(answer));
        QVERIFY2(answer.contains(QStringLiteral("\"state\":\"waiting\"")), qPrintable(answer));
        QVERIFY2(answer.contains(QRegularExpression(
                     QStringLiteral("Set-Cookie: velmora_pairing=[^\\r\\n]*; Secure"))),
                 qPrintable(answer));
        // A write from the service's own https origin passes the origin check.
        const QString own = curl(scratch.folder(), running.port(),
                                 {"-X", "POST", "-H",
                                  QStringLiteral("Origin: https://127.0.0.1:%1").arg(running.port())});
        QVERIFY2(own.startsWith(QStringLiteral("HTTP/1.1 200")), qPrintable(own));
        ::close(silent);
    }

    void unusableCertificate() {
        QTemporaryDir folder;
        test::writeFile(folder.filePath("cert.pem"), "not a certificate");
        test::writeFile(folder.filePath("key.pem"), "not a key");
        service::ServiceOptions options;
        options.root = folder.path();
        options.tlsCertificate = folder.filePath("cert.pem");
        options.tlsKey = folder.filePath("key.pem");
        service::Service s(options);
        try {
            s.start(QStringLiteral("127.0.0.1"), 0);
            QFAIL("started with a file that is no certificate");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(QStringLiteral("cert.pem")), qPrintable(e.message()));
        }
        QVERIFY(!s.isRunning());
    }
};

QTEST_GUILESS_MAIN(ServiceTlsTest)
#include "tst_service_tls.moc"
