#pragma once

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

namespace velmora::desktop {

// The desk's date box: a day written "dd.MM.yyyy", with a calendar behind the button at its
// right end (also Alt+Down or F4). It keeps the last good day it was given or took; date()
// is always that day, whatever the box shows meanwhile.
//
// A person types a whole day as it is shown, "14.09.2026", or its eight digits "14092026":
// over the selected text, over one selected part (a double-click selects the day, month or
// year under the pointer), or after emptying the box with Backspace; one part may also be
// typed over alone ("2027" over the year). Only digits and dots are taken (a comma, as the
// number pad's decimal key gives it, becomes a dot). As soon as the box holds a whole day
// that exists, it is taken (dateChanged). Enter and leaving the box settle it: a day that
// exists is taken and written in full; an empty box shows the last good day again; anything
// else ("31.02.2026", "14.09") is told with a message and the box shows the last good day
// again. Up and Down move one day.
class DayBox : public QLineEdit {
    Q_OBJECT

public:
    // Named `name`, on today.
    explicit DayBox(const char* name, QWidget* parent = nullptr);

    // The last good day.
    QDate date() const { return date_; }
    // Shows `day` (an invalid one is ignored); dateChanged when it differs.
    void setDate(const QDate& day);

    // Settles what is typed, as Enter does: true when the box holds a good day (the one
    // typed, or the last good one when nothing is typed), false when the typed text was
    // refused and told. An action that reads the box calls this first and stops on false.
    bool commit();

    void showCalendar();
    // The calendar popup, made on first use (null before).
    QCalendarWidget* calendar() const { return calendar_; }

    // What a person is told when the text typed is no day.
    static QString wrongDayMessage(const QString& typed, const QDate& kept);

Q_SIGNALS:
    void dateChanged(const QDate& day);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Takes the day the box now holds, or the whole day typed since the pointer or the cursor
    // last moved, when there is one; nothing otherwise.
    void settle();
    void take(const QDate& day);
    // Once no mouse button is held and the box is left: commit().
    void commitOnceReleased();
    bool pending() const;
    void forgetTyping();

    QDate date_;
    QString run_;     // what was typed in one go, without moving the cursor
    int runEnd_ = -1; // where the cursor stood after it
    bool inKey_ = false;
    QCalendarWidget* calendar_ = nullptr;
};

} // namespace velmora::desktop
