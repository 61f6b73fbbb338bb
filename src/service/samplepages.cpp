// The sample pages: the REST server methods, the template pages and the methods' JavaScript proxy.
#include "samplepages.h"

#include "db/error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace velmora::service::samples {

namespace {

const QString className = QStringLiteral("TServerMethods2");

struct ServerMethod {
    const char* name;
    QString (*call)(const QString&);
};
const ServerMethod serverMethods[] = {{"EchoString", echoString}, {"ReverseString", reverseString}};

// The Host header without its port.
QString hostOf(const Request& request) {
    const std::string_view header = request.header("Host");
    QString host = QString::fromUtf8(header.data(), qsizetype(header.size()));
    if (host.startsWith(u'['))
        return host.left(host.indexOf(u']') + 1);
    const qsizetype colon = host.lastIndexOf(u':');
    return colon >= 0 ? host.left(colon) : host;
}

QString tagValue(const Exchange& x, const QString& tag) {
    const QString t = tag.toLower();
    if (t == u"urlpath")
        return QString();
    if (t == u"port")
        return QString::number(x.request.localPort);
    if (t == u"host")
        return QString::fromUtf8(htmlEscape(hostOf(x.request)));
    if (t == u"classname")
        return className;
    if (t == u"loginrequired")
        return QStringLiteral("false");
    if (t == u"serverfunctionsjs")
        return QStringLiteral("/js/serverfunctions.js");
    if (t == u"servertime")
        return QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    if (t == u"serverfunctioninvoker")
        return x.localCaller ? QStringLiteral("<div><a href=\"/ServerFunctionInvoker\" "
                                              "target=\"_blank\">Server Functions</a></div>")
                             : QString();
    return QString();
}

} // namespace

QString echoString(const QString& value) {
    return value;
}

QString reverseString(const QString& value) {
    // Reversed by characters; a surrogate pair stays one character.
    QString reversed;
    reversed.reserve(value.size());
    for (qsizetype i = value.size(); i > 0;) {
        --i;
        if (i > 0 && value[i].isLowSurrogate() && value[i - 1].isHighSurrogate()) {
            reversed += value[i - 1];
            reversed += value[i];
            --i;
        } else {
            reversed += value[i];
        }
    }
    return reversed;
}

void datasnap(Exchange& x) {
    // Segments are split before decoding, so an encoded "/" stays inside its argument.
    const std::string& target = x.request.target;
    const QString rawPath = QString::fromStdString(target.substr(0, target.find('?')));
    QStringList segments = rawPath.split(u'/');
    for (QString& s : segments)
        s = QUrl::fromPercentEncoding(s.toUtf8());
    // "", "datasnap", "rest", class, method, argument
    const QString cls = segments.value(3);
    const QString method = segments.value(4);
    if (x.method == Method::Get && segments.size() <= 6 &&
        segments.value(1).compare(u"datasnap", Qt::CaseInsensitive) == 0 &&
        segments.value(2).compare(u"rest", Qt::CaseInsensitive) == 0 &&
        cls.compare(className, Qt::CaseInsensitive) == 0) {
        for (const ServerMethod& m : serverMethods) {
            if (method.compare(QLatin1String(m.name), Qt::CaseInsensitive) != 0)
                continue;
            QByteArray body = "{\"result\":[";
            json::appendString(body, m.call(segments.value(5)));
            body += "]}";
            x.response.status = 200;
            x.response.setBody(body.toStdString(), "application/json");
            return;
        }
    }
    QByteArray body = "{\"error\":";
    json::appendString(
        body, QStringLiteral("%1.%2 method not found in the server method list").arg(cls, method));
    body += '}';
    x.response.status = 500;
    x.response.setBody(body.toStdString(), "application/json");
}

void page(Exchange& x, const QString& templateName) {
    const QString path = QDir(x.options.root).filePath(QStringLiteral("templates/") + templateName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression tag(QStringLiteral("<#([A-Za-z0-9_]+)[^>]*>"));
    QString out;
    qsizetype last = 0;
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += tagValue(x, m.captured(1));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    x.sendHtml(out.toUtf8());
}

QByteArray proxyScript() {
    QByteArray js = "// The server methods of RestVelmora1, called over its REST protocol.\n"
                    "// Written by the service from its list of methods; do not edit.\n"
                    "\"use strict\";\n\n";
    js += "function " + className.toUtf8() +
          "(baseUrl) {\n"
          "  this.baseUrl = baseUrl || \"\";\n"
          "}\n\n";
    js += className.toUtf8() +
          ".prototype.invoke = function (method, args) {\n"
          "  var url = this.baseUrl + \"/datasnap/rest/" +
          className.toUtf8() +
          "/\" + method;\n"
          "  for (var i = 0; i < args.length; i++)\n"
          "    url += \"/\" + encodeURIComponent(args[i]);\n"
          "  return fetch(url).then(function (response) {\n"
          "    return response.json();\n"
          "  }).then(function (answer) {\n"
          "    if (answer.error) throw new Error(answer.error);\n"
          "    return answer.result[0];\n"
          "  });\n"
          "};\n";
    for (const ServerMethod& m : serverMethods)
        js += "\n" + className.toUtf8() + ".prototype." + m.name +
              " = function (Value) {\n"
              "  return this.invoke(\"" +
              m.name +
              "\", [Value]);\n"
              "};\n";
    js += "\n" + className.toUtf8() + ".methods = [";
    bool first = true;
    for (const ServerMethod& m : serverMethods) {
        js += first ? "\"" : ", \"";
        js += m.name;
        js += '"';
        first = false;
    }
    js += "];\n";
    return js;
}

} // namespace velmora::service::samples
