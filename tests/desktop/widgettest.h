#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "mainwindow.h"
#include "scratchdb.h"
#include "sheet.h"

#include <functional>
#include <memory>

namespace velmora::test {

// The office for tests that use it: they wait for it and never measure it, so its limits are
// generous.
inline void patientOffice() {
    sheet::OfficeOptions options = sheet::Office::instance().options();
    options.callTimeout = std::chrono::minutes(2);
    options.startTimeout = std::chrono::minutes(3);
    sheet::Office::instance().configure(options);
}

// A database of the engine under test with the schema, filled by `seed` and made the
// program's database, and the main window after its start-up.
class SeededDesk {
public:
    explicit SeededDesk(const std::function<void(db::Db&)>& seed) : db_(prepare(seed)) {
        window_ = std::make_unique<desktop::MainWindow>();
        window_->startUp();
    }
    ~SeededDesk() {
        window_.reset();
        db::closeThreadDb();
    }

    ScratchDatabase& scratch() { return scratch_; }
    db::Db& db() { return db_; }
    desktop::MainWindow* window() { return window_.get(); }

private:
    db::Db prepare(const std::function<void(db::Db&)>& seed) {
        db::Db d = scratch_.openWithSchema();
        seed(d);
        db::setDefaultDatabase(scratch_.settings());
        return d;
    }

    ScratchDatabase scratch_;
    db::Db db_;
    std::unique_ptr<desktop::MainWindow> window_;
};

// The widget of type T named `name` inside `parent`; the test stops when there is none.
template <typename T> T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// Runs `act` on the next modal window named `name` once it is shown (a dialog, or a message
// box when `name` is empty), from a single-shot timer, so that a test can answer it.
inline void whenModal(const QString& name, std::function<void(QWidget*)> act, int tries = 0) {
    QTimer::singleShot(tries == 0 ? 0 : 10, [name, act, tries] {
        QWidget* w = QApplication::activeModalWidget();
        const bool match = w && (name.isEmpty() ? qobject_cast<QMessageBox*>(w) != nullptr
                                                : w->objectName() == name);
        if (match)
            act(w);
        else if (tries < 2000)
            whenModal(name, act, tries + 1);
    });
}

// Answers the next message box with `button`, keeping its text.
inline void answerMessageBox(QString* text, QMessageBox::StandardButton button = QMessageBox::Ok) {
    whenModal(QString(), [text, button](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        if (text)
            *text = box->text();
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->accept();
    });
}

// While it lives, answers every modal window that comes up, at once and as often as one
// does: a message box with `button` (its text kept in `messages`), any other dialog is
// rejected (its name kept in `dialogs`) unless `rejectDialogs` is false (a test that works a
// dialog and answers the boxes it shows).
class ModalWatcher {
public:
    explicit ModalWatcher(QMessageBox::StandardButton button = QMessageBox::Ok,
                          bool rejectDialogs = true)
        : button_(button), rejectDialogs_(rejectDialogs) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(0);
    }

    QStringList messages;
    QStringList dialogs;

private:
    void answer() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            messages << box->text();
            if (QAbstractButton* b = box->button(button_))
                b->click();
            else
                box->accept();
        } else if (auto* dialog = qobject_cast<QDialog*>(w); dialog && rejectDialogs_) {
            dialogs << dialog->objectName();
            dialog->reject();
        }
    }

    QMessageBox::StandardButton button_;
    bool rejectDialogs_;
    QTimer timer_;
};

} // namespace velmora::test
