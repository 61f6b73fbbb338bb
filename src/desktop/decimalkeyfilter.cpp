/*
 * Watches the key presses of a number edit: digits pass, a dot or comma is written as the locale's
 * decimal separator, and other typed characters are swallowed.
 */
#include "decimalkeyfilter.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace velmora::desktop {

void DecimalKeyFilter::install(QLineEdit* edit) {
    // The edit owns its filter, so the two are deleted together.
    edit->installEventFilter(new DecimalKeyFilter(edit));
}

bool DecimalKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // These keys can carry text of their own, Enter a "\r" for one, and would be dropped below.
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
        return false;
    default:
        break;
    }
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    const QString separator = QLocale().decimalPoint();
    if (text == u"." || text == u",") {
        static_cast<QLineEdit*>(watched)->insert(separator);
        return true;
    }
    if (text.size() == 1 && text[0].isDigit() && text[0].unicode() < 128)
        return false;
    if (text == separator)
        return false;
    return true;
}

} // namespace velmora::desktop
