#include "fiscal.h"

#include "db/error.h"
#include "numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>

namespace velmora::fiscal {

namespace {

// A file, not a folder, is at `path`. An empty path names nothing.
bool fileExists(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// Writes the command in one step (a temporary file renamed into place), so the printer
// program never reads half a command. Failures are left for the wait to report as "off".
void writeCommand(const QString& path, const QByteArray& text) {
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        file.commit();
}

QString decode(QStringConverter::Encoding encoding, QByteArrayView bytes, bool* valid = nullptr) {
    // The byte-order mark, if any, has been cut off already: a second one is text.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return text;
}

QString decodeAnswer(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    bool valid = false;
    QString text = decode(QStringConverter::Utf8, bytes, &valid);
    return valid ? text : QString::fromLatin1(bytes);
}

// The answer's lines (split at CR LF, CR or LF), each followed by CR LF.
QString withCrLfLines(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        out += QStringView(text).sliced(i, end - i);
        out += QStringLiteral("\r\n");
        i = end + 1;
        if (end < n && text[end] == u'\r' && i < n && text[i] == u'\n')
            ++i;
    }
    return out;
}

QByteArray readAnswer(const QString& path) {
    QFile file(path);
    auto failure = [&] {
        return Error(QStringLiteral("ფისკალური პრინტერის პასუხის ფაილი %1 ვერ წავიკითხე.")
                         .arg(QDir::toNativeSeparators(path)));
    };
    if (!file.open(QIODevice::ReadOnly))
        throw failure();
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw failure();
    return bytes;
}

} // namespace

void sleepThread(int milliseconds) {
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

QByteArray commandText(double amount) {
    return QByteArrayLiteral("S,1,______,_,__;Dasaxeleba;") +
           numbers::correctnum(amount).toLatin1() +
           QByteArrayLiteral(";1.000;1;1;1;0;0;\r\nT,1,______,_,__;\r\n");
}

Result DPrint(double amount, const QString& commandPath, const QString& answerPath,
              const Options& options) {
    Result result;
    if (fileExists(commandPath)) {
        result.status = QStringLiteral("oldfile");
        return result;
    }

    if (!answerPath.isEmpty())
        QFile::remove(answerPath);
    writeCommand(commandPath, commandText(amount));
    result.status = QStringLiteral("ok");

    const std::function<void(int)> wait = options.wait ? options.wait : sleepThread;
    int misses = 0;
    while (!fileExists(answerPath)) {
        if (++misses >= options.checks) {
            result.status = QStringLiteral("off");
            return result;
        }
        wait(options.intervalMs);
    }

    // Positions 14 and 15, counted from 1.
    result.status = withCrLfLines(decodeAnswer(readAnswer(answerPath))).mid(13, 2);
    result.ok = result.status == u"00";
    return result;
}

} // namespace velmora::fiscal
