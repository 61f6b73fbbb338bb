// velmora-proxy-script FILE: writes the JavaScript proxy of the server methods, the file the
// service otherwise writes beside itself on the first request for it. The build puts it into
// bin/js so that an installed service, whose folder is read-only, finds it current there.
#include "samplepages.h"

#include <QFile>
#include <QTextStream>

int main(int argc, char** argv) {
    if (argc != 2) {
        QTextStream(stderr) << "Usage: velmora-proxy-script FILE\n";
        return 2;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    const QByteArray script = velmora::service::samples::proxyScript();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(script) != script.size()) {
        QTextStream(stderr) << "velmora-proxy-script: cannot write " << out.fileName() << ": "
                            << out.errorString() << "\n";
        return 1;
    }
    return 0;
}
