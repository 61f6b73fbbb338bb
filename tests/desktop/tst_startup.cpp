// What the desk says when it starts where it cannot work: no connection file (the launcher
// asks the desk to say it, in a window), and places this account cannot write.
#include "db/query.h"
#include "startmessage.h"
#include "tablemap.h"
#include "widgettest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

class StartUpTest : public QObject {
    Q_OBJECT

private slots:
    // Without a display the message goes to the error stream alone, and the desk stops.
    void noConnectionFile() {
        QTemporaryDir folder;
        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        desk.setProcessEnvironment(env);
        desk.setWorkingDirectory(folder.path());
        desk.start(QStringLiteral(MYVELMORA), {QStringLiteral("--no-connection-file")});
        QVERIFY(desk.waitForFinished(60000));
        QCOMPARE(desk.exitCode(), 1);
        const QString said = QString::fromUtf8(desk.readAllStandardError()).trimmed();
        QCOMPARE(said, desktop::noConnectionFileMessage(folder.path()));
        QVERIFY(said.contains(QStringLiteral("velmora-db demo %1/DB1.sqlite").arg(folder.path())));
    }

    // A fiscal printer folder the desk cannot write is named at start-up, before the first
    // payment would wait for nothing; the desk goes on.
    void unwritableFiscalFolder() {
        QTemporaryDir temp;
        const QString missing = temp.filePath(QStringLiteral("fiscal"));
        QString shown;
        test::answerMessageBox(&shown);
        test::SeededDesk desk([&](db::Db& d) {
            db::Query(d, QStringLiteral("UPDATE Parametres SET Tables = 4, COMMAND = :C"))
                .bindText(QStringLiteral("C"), missing + QStringLiteral("/command.txt"))
                .exec();
        });
        QVERIFY2(shown.startsWith(QStringLiteral("ამ მომხმარებელს არ აქვს ჩაწერის უფლება")),
                 qPrintable(shown));
        QVERIFY2(shown.contains(missing), qPrintable(shown));
        QCOMPARE(desk.window()->tableMap()->pictureCount(), 4);

        // Once the folder is there, nothing is said.
        QVERIFY(QDir().mkpath(missing));
        test::ModalWatcher watcher;
        desktop::MainWindow again;
        again.startUp();
        QVERIFY2(watcher.messages.isEmpty(), qPrintable(watcher.messages.join('\n')));
    }
};

QTEST_MAIN(StartUpTest)
#include "tst_startup.moc"
