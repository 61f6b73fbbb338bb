#include "qttexts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTranslator>

namespace velmora {

bool installGeorgianQtTexts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/translations/qt_ka.qm")) ||
        !QCoreApplication::installTranslator(translator)) {
        qWarning() << "cannot load the Georgian texts of Qt (:/translations/qt_ka.qm)";
        delete translator;
        return false;
    }
    return true;
}

} // namespace velmora
