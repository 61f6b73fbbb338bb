/*
 * Gives the application its name, Georgian texts and look. setUpDesk() calls applyLook(), which
 * sets style, palette, style sheet and font for the whole program. Calendars are handled later and
 * one by one, by an event filter on the application that sets their locale.
 */
#include "look.h"

#include "qttexts.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace velmora::desktop {

namespace {

// Gives every calendar the Georgian locale before it is first shown. Only the calendars: the
// numbers a cashier types and reads keep the system's format.
class GeorgianCalendars : public QObject {
public:
    using QObject::QObject;
    // Installed on the application, the filter sees events of every widget. Polish reaches a
    // widget before it is first shown, so calendars created later are covered too. The event is
    // passed on, as the widget still needs it for its own styling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish)
            if (auto* calendar = qobject_cast<QCalendarWidget*>(watched))
                calendar->setLocale(QLocale(QLocale::Georgian, QLocale::Georgia));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void applyLook(QApplication& app) {
    // The style goes first, since changing it can reset the palette set below. The application
    // takes ownership of the style object.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor green(31, 107, 58);
    const QColor light(236, 245, 239);
    p.setColor(QPalette::Window, light);
    p.setColor(QPalette::WindowText, QColor(20, 40, 28));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(244, 250, 246));
    p.setColor(QPalette::Button, QColor(214, 234, 220));
    p.setColor(QPalette::ButtonText, QColor(20, 40, 28));
    p.setColor(QPalette::Highlight, green);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, Qt::black);
    app.setPalette(p);
    // A button whose pageTab property is true matches a more specific selector than plain
    // QPushButton, so its own colours win over the general rule.
    app.setStyleSheet(QStringLiteral(
        "QPushButton { background: #2e8b4e; color: white; border: none; padding: 6px 14px; }"
        "QPushButton:hover { background: #23703e; }"
        "QPushButton:disabled { background: #9fbfa9; }"
        "QTabBar::tab:selected { background: #2e8b4e; color: white; }"
        "QTabBar::tab { padding: 4px 12px; }"
        "QPushButton[pageTab=\"true\"] { background: #d6eadc; color: #14281c; padding: 4px 12px; "
        "border: 1px solid #9fbfa9; }"
        "QPushButton[pageTab=\"true\"]:checked { background: #2e8b4e; color: white; }"
        "QHeaderView::section { background: #d6eadc; border: none; padding: 3px; }"));

    // DejaVu covers Georgian; Noto Sans Georgian where installed.
    const QStringList families = QFontDatabase::families();
    QFont font(families.contains(QStringLiteral("Noto Sans Georgian"))
                   ? QStringLiteral("Noto Sans Georgian")
                   : QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    app.setFont(font);

    // The application is also the filter's parent and deletes it.
    app.installEventFilter(new GeorgianCalendars(&app));
}

void setUpDesk(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("MyVelmora"));
    installGeorgianQtTexts(app);
    applyLook(app);
}

} // namespace velmora::desktop
