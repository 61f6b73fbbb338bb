#include "daybox.h"

#include "dates.h"
#include "gui.h"
#include "pictures.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

namespace velmora::desktop {

namespace {

const QString shownFormat = QStringLiteral("dd.MM.yyyy");

QString shown(const QDate& day) {
    return day.toString(shownFormat);
}

// The characters a date box takes of a typed text: digits and dots, a comma as a dot.
QString dayCharacters(const QString& text) {
    QString kept;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9')
            kept += c;
        else if (c == u'.' || c == u',')
            kept += u'.';
    }
    return kept;
}

} // namespace

DayBox::DayBox(const char* name, QWidget* parent) : QLineEdit(parent) {
    setObjectName(QString::fromLatin1(name));
    setToolTip(QStringLiteral("თარიღი: დღე.თვე.წელი, მაგალითად 14.09.2026"));
    QAction* open = addAction(QIcon(pictures::calendar()), QLineEdit::TrailingPosition);
    open->setObjectName(objectName() + QStringLiteral("Calendar"));
    open->setToolTip(QStringLiteral("კალენდარი"));
    connect(open, &QAction::triggered, this, &DayBox::showCalendar);
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 40);
    // A paste or a cut from the context menu: settled like typing.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (inKey_)
            return;
        forgetTyping();
        settle();
    });
    setDate(QDate::currentDate());
}

void DayBox::setDate(const QDate& day) {
    if (!day.isValid())
        return;
    forgetTyping();
    if (text() != shown(day))
        setText(shown(day));
    take(day);
}

void DayBox::take(const QDate& day) {
    if (day == date_)
        return;
    date_ = day;
    Q_EMIT dateChanged(day);
}

bool DayBox::pending() const {
    return text() != shown(date_);
}

void DayBox::forgetTyping() {
    run_.clear();
    runEnd_ = -1;
}

bool DayBox::commit() {
    if (!pending())
        return true;
    const QString typed = text();
    const QDate day = dates::typedDay(typed);
    if (day.isValid()) {
        setDate(day);
        return true;
    }
    // The last good day again, before the message: a focus change while it is shown finds
    // nothing left to settle.
    setDate(date_);
    if (typed.trimmed().isEmpty())
        return true;
    inform(this, wrongDayMessage(typed, date_));
    return false;
}

QString DayBox::wrongDayMessage(const QString& typed, const QDate& kept) {
    return QStringLiteral("„%1“ არ არის სწორი თარიღი.\n"
                          "ჩაწერეთ დღე, თვე და წელი, მაგალითად 14.09.2026 ან 14092026.\n"
                          "დარჩა წინა თარიღი: %2.")
        .arg(typed.trimmed(), shown(kept));
}

void DayBox::settle() {
    const QDate whole = dates::typedDay(text());
    if (whole.isValid()) {
        take(whole);
        return;
    }
    // A whole day typed over one part of the old one ("14.09.2026" over the selected day
    // gives "14.09.2026.09.2026"): what was typed is the day.
    const QDate typed = dates::typedDay(run_);
    if (typed.isValid()) {
        setText(run_);
        runEnd_ = cursorPosition();
        take(typed);
    }
}

void DayBox::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!commit()) {
            selectAll();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    case Qt::Key_F4:
        showCalendar();
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (mods == Qt::AltModifier && event->key() == Qt::Key_Down) {
            showCalendar();
        } else if (mods == Qt::NoModifier) {
            const QDate typed = dates::typedDay(text());
            const QDate from = typed.isValid() ? typed : date_;
            const QDate next = from.addDays(event->key() == Qt::Key_Up ? 1 : -1);
            if (next >= dates::firstTypedDay && next <= dates::lastTypedDay)
                setDate(next);
        }
        event->accept();
        return;
    default:
        break;
    }

    inKey_ = true;
    const QString before = text();
    const QString typedText = event->text();
    const bool character = !typedText.isEmpty() && typedText.at(0).isPrint() &&
                           !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (character) {
        const QString kept = dayCharacters(typedText);
        if (!kept.isEmpty()) {
            if (hasSelectedText() || cursorPosition() != runEnd_)
                run_.clear();
            insert(kept);
            run_ += kept;
            runEnd_ = cursorPosition();
        }
        event->accept();
    } else if (event->key() == Qt::Key_Backspace && !hasSelectedText() &&
               cursorPosition() == runEnd_ && !run_.isEmpty()) {
        QLineEdit::keyPressEvent(event);
        run_.chop(1);
        runEnd_ = cursorPosition();
    } else {
        QLineEdit::keyPressEvent(event);
        if (text() != before)
            forgetTyping();
    }
    inKey_ = false;
    if (text() != before)
        settle();
}

void DayBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Our own calendar or message box, or another window in front: the typing goes on later.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (!pending())
        return;
    const QDate day = dates::typedDay(text());
    if (day.isValid() || text().trimmed().isEmpty()) {
        commit();
        return;
    }
    // Told once the click that moved the focus is over: a message box shown while a button
    // is pressed would leave that button hanging. A click on a button whose action reads the
    // box tells it there, first.
    commitOnceReleased();
}

void DayBox::commitOnceReleased() {
    QTimer::singleShot(QGuiApplication::mouseButtons() == Qt::NoButton ? 0 : 50, this, [this] {
        if (QGuiApplication::mouseButtons() != Qt::NoButton) {
            commitOnceReleased();
            return;
        }
        if (!hasFocus() && !(calendar_ && calendar_->isVisible()))
            commit();
    });
}

void DayBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The day, month or year under the pointer, as one part.
    const QString t = text();
    const int at = cursorPositionAt(event->position().toPoint());
    int from = at;
    int to = at;
    while (from > 0 && t.at(from - 1).isDigit())
        --from;
    while (to < t.size() && t.at(to).isDigit())
        ++to;
    if (from == to) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    setSelection(from, to - from);
    forgetTyping();
    event->accept();
}

void DayBox::showCalendar() {
    if (!calendar_) {
        calendar_ = new QCalendarWidget(this);
        calendar_->setObjectName(objectName() + QStringLiteral("Calendar"));
        calendar_->setWindowFlags(Qt::Popup);
        calendar_->setDateRange(dates::firstTypedDay, dates::lastTypedDay);
        calendar_->setGridVisible(true);
        const auto picked = [this](const QDate& day) {
            calendar_->hide();
            setDate(day);
            setFocus(Qt::PopupFocusReason);
        };
        connect(calendar_, &QCalendarWidget::clicked, this, picked);
        connect(calendar_, &QCalendarWidget::activated, this, picked);
    }
    // A good day typed and not yet settled is where the calendar opens.
    const QDate typed = dates::typedDay(text());
    calendar_->setSelectedDate(typed.isValid() ? typed : date_);
    calendar_->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        if (at.y() + calendar_->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - calendar_->height());
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() - calendar_->width())));
    }
    calendar_->move(at);
    calendar_->show();
    calendar_->setFocus(Qt::PopupFocusReason);
}

} // namespace velmora::desktop
