// MyVelmora: the desktop program of the cash desk, the kitchen and the back office. It
// reads the connection file kavshiri.udl from its working directory.
#include "db/connectionfile.h"
#include "db/database.h"
#include "db/error.h"
#include "look.h"
#include "mainwindow.h"
#include "orderwindow.h"
#include "spreadsheets.h"
#include "startmessage.h"

#include <QApplication>

#include <cstring>

using namespace velmora;

int main(int argc, char** argv) {
    // The launcher found no connection file: say so where the user looks, then stop.
    if (argc == 2 && std::strcmp(argv[1], "--no-connection-file") == 0)
        return desktop::reportNoConnectionFile(argc, argv);

    QApplication app(argc, argv);
    desktop::setUpDesk(app);

    QString problem;
    try {
        db::setDefaultDatabase(db::readConnectionFile(QStringLiteral("kavshiri.udl")));
    } catch (const Error& e) {
        problem = e.message();
        db::setNoDefaultDatabase(problem); // every later action repeats it
    }
    desktop::MainWindow window(problem);
    window.orderWindow()->openBillSheet = desktop::openOfficeBillSheet;
    window.showMaximized();
    // The office starts while the cashier looks at the floor.
    desktop::startOffice();
    return app.exec();
}
