/*
 * Shows the devices waiting for approval and the paired ones in two tables, and approves or
 * revokes the selected one. enter() finds out whether the database has the tables, and refresh(),
 * shared by enter(), the timer and both actions, goes by that answer when it rereads the lists.
 * Each row keeps its key, a code or a device ID, in the user data of column 0: that is how a
 * selection outlives a reload and how an action finds its target.
 */
#include "devicespanel.h"

#include "db/database.h"
#include "db/error.h"
#include "devices.h"
#include "gui.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora::desktop {

namespace {

// A time of today as its time, an earlier one as its date (the list is narrow; the cell's
// tip has both).
QString when(qint64 seconds) {
    // Zero means no time is known; formatted as a date it would show the start of 1970.
    if (seconds == 0)
        return QStringLiteral("—");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    // On 14.09.2026 a time of 09:05 that day shows as "09:05", and 23:50 of the evening before as
    // "13.09.2026".
    return at.toString(at.date() == QDate::currentDate() ? QStringLiteral("HH:mm")
                                                         : QStringLiteral("dd.MM.yyyy"));
}

QString fullTime(qint64 seconds) {
    // The empty string makes showRows() use the cell's own text, the dash, as the tip.
    return seconds == 0 ? QString()
                        : QDateTime::fromSecsSinceEpoch(seconds).toString(
                              QStringLiteral("dd.MM.yyyy HH:mm"));
}

// A grid's row: its key (a code or a device's ID), its cells and their tips (a cell without
// one shows its text as its tip).
struct Row {
    QString key;
    QStringList cells;
    // May be shorter than cells: showRows() reads it with value(), which gives an empty string
    // past the end. The paired rows rely on this for the waiter's column.
    QStringList tips = {};
};

QTableWidget* grid(const char* name, const QStringList& titles, QWidget* parent) {
    auto* g = new QTableWidget(parent);
    g->setObjectName(QString::fromLatin1(name));
    setUpGrid(g, titles);
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// The row whose first column holds `key`, or -1.
int rowOf(QTableWidget* g, const QString& key) {
    for (int r = 0; r < g->rowCount(); ++r)
        if (g->item(r, 0) && g->item(r, 0)->data(Qt::UserRole).toString() == key)
            return r;
    return -1;
}

// Shows `rows` in a grid, keeping the selected row selected by its key (column 0's data).
void showRows(QTableWidget* g, const std::vector<Row>& rows) {
    // Read before the rows are rewritten, since the keys in column 0 are replaced below. A null
    // string means that no row was current.
    const QString selected =
        g->currentRow() >= 0 && g->item(g->currentRow(), 0)
            ? g->item(g->currentRow(), 0)->data(Qt::UserRole).toString()
            : QString();
    g->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const Row& shown = rows[std::size_t(r)];
        for (int c = 0; c < int(shown.cells.size()); ++c) {
            QTableWidgetItem* item = showCell(g, r, c, shown.cells[c]);
            const QString tip = shown.tips.value(c);
            item->setToolTip(tip.isEmpty() ? shown.cells[c] : tip);
        }
        g->item(r, 0)->setData(Qt::UserRole, shown.key);
    }
    // The row is looked up again because its number may have changed. With A, B and C listed and B
    // selected in row 1, a reload without A puts C in row 1; the key finds B in row 0.
    const int row = selected.isNull() ? -1 : rowOf(g, selected);
    if (row >= 0)
        g->selectRow(row);
    else
        g->clearSelection();
    // Clearing the selection leaves the current cell where it was, and the next reload starts from
    // the current row. Without this it would select a row nobody picked.
    if (row < 0)
        g->setCurrentCell(-1, -1);
}

QString selectedKey(QTableWidget* g) {
    // Goes by the selection, not the current cell, and gives a null string when nothing is
    // selected, which approve() and revoke() test for.
    const QList<QTableWidgetItem*> items = g->selectedItems();
    if (items.isEmpty())
        return QString();
    QTableWidgetItem* first = g->item(items.front()->row(), 0);
    return first ? first->data(Qt::UserRole).toString() : QString();
}

} // namespace

bool approveDevice(QWidget* parent, const QString& code) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("deviceName"));
    dialog.setWindowTitle(QStringLiteral("მოწყობილობის დადასტურება"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        QStringLiteral("კოდი: %1\nრა ერქვას ამ მოწყობილობას? (მაგ. „ბარი 1“)").arg(code),
        &dialog));
    auto* name = new QLineEdit(&dialog);
    name->setObjectName(QStringLiteral("name"));
    // Keeps the typed name within the length the core sets.
    name->setMaxLength(devices::nameLength);
    layout->addWidget(name);
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK is not wired straight to accept(): the approval runs while the dialog is still open, and
    // only its success closes it. The captured references stay good because exec() does not return
    // before the dialog is done.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (guarded(&dialog, [&] { devices::approve(db::threadDb(), code, name->text()); }))
            dialog.accept();
    });
    return dialog.exec() == QDialog::Accepted;
}

QString DevicesPanel::revokeQuestion(const QString& name) {
    return QStringLiteral("ნამდვილად გსურთ მოწყობილობა „%1“-ის გაუქმება? ის ვეღარ "
                          "გააგზავნის შეკვეთებს, სანამ თავიდან არ დააწყვილებთ.")
        .arg(name);
}

DevicesPanel::DevicesPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("მოწყობილობები"), parent) {
    setObjectName(QStringLiteral("devices"));
    auto* layout = new QVBoxLayout(this);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("devicesNote"));
    note_->setWordWrap(true);
    note_->hide();
    layout->addWidget(note_);

    layout->addWidget(new QLabel(QStringLiteral("დადასტურებას ელოდება"), this));
    pending_ = grid("pendingDevices",
                    {QStringLiteral("კოდი"), QStringLiteral("მისამართი"),
                     QStringLiteral("ბრაუზერი")},
                    this);
    pending_->setColumnWidth(0, 80);
    pending_->setColumnWidth(1, 110);
    layout->addWidget(pending_, 1);
    approveButton_ = new QPushButton(QStringLiteral("დადასტურება"), this);
    approveButton_->setObjectName(QStringLiteral("approveDevice"));
    approveButton_->setAutoDefault(false);
    layout->addWidget(approveButton_);

    layout->addWidget(new QLabel(QStringLiteral("დაწყვილებული"), this));
    paired_ = grid("pairedDevices",
                   {QStringLiteral("სახელი"), QStringLiteral("დადასტურდა"),
                    QStringLiteral("ბოლოს ჩანდა"), QStringLiteral("ოფიციანტი")},
                   this);
    // The name takes what the times and the waiter leave.
    paired_->horizontalHeader()->setStretchLastSection(false);
    paired_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        paired_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    layout->addWidget(paired_, 2);
    revokeButton_ = new QPushButton(QStringLiteral("დაწყვილების გაუქმება"), this);
    revokeButton_->setObjectName(QStringLiteral("revokeDevice"));
    revokeButton_->setAutoDefault(false);
    layout->addWidget(revokeButton_);

    connect(approveButton_, &QPushButton::clicked, this, [this] { approve(); });
    // approve() takes its code from the selection, not from the row and column this signal
    // carries.
    connect(pending_, &QTableWidget::cellDoubleClicked, this, [this] { approve(); });
    connect(revokeButton_, &QPushButton::clicked, this, [this] { revoke(); });

    timer_ = new QTimer(this);
    // Only set up here; showEvent() starts it and hideEvent() stops it.
    timer_->setInterval(refreshMilliseconds);
    // A reload on the timer shows no error: the next action, or entering the page, does.
    connect(timer_, &QTimer::timeout, this, [this] {
        // An exception must not escape a slot into Qt's event loop. After a failed read a list
        // keeps the rows it had; the next tick tries again.
        try {
            refresh();
        } catch (const Error&) {
        }
    });
}

void DevicesPanel::showEvent(QShowEvent* event) {
    QGroupBox::showEvent(event);
    // The first tick comes a full interval later, so the lists are first filled by enter(), not by
    // showing the panel.
    timer_->start();
}

void DevicesPanel::hideEvent(QHideEvent* event) {
    timer_->stop();
    QGroupBox::hideEvent(event);
}

void DevicesPanel::enter() {
    guarded(this, [this] {
        // tables_ is set nowhere else, so tables added while the page is open are noticed when it
        // is next entered. If this check throws, refresh() is skipped and the old answer stays.
        tables_ = devices::hasTables(db::threadDb());
        refresh();
    });
}

void DevicesPanel::refresh() {
    note_->setVisible(!tables_);
    approveButton_->setEnabled(tables_);
    revokeButton_->setEnabled(tables_);
    // Returns before any query, as the tables to read do not exist.
    if (!tables_) {
        note_->setText(QStringLiteral("ამ ბაზაში მოწყობილობებისა და PIN-ების ცხრილები ჯერ არ "
                                      "არის. მფლობელმა უნდა გაუშვას: velmora-db upgrade"));
        pending_->setRowCount(0);
        paired_->setRowCount(0);
        return;
    }
    db::Db& db = db::threadDb();
    std::vector<Row> rows;
    for (const devices::Pending& p : devices::pending(db))
        rows.push_back({p.code, {p.code, p.address, p.browser}});
    showRows(pending_, rows);
    rows.clear();
    for (const devices::Paired& p : devices::paired(db))
        rows.push_back({QString::number(p.id),
                        {p.name, when(p.approved), when(p.lastSeen),
                         p.waiter.isEmpty() ? QStringLiteral("—") : p.waiter},
                        {QString(), fullTime(p.approved), fullTime(p.lastSeen)}});
    showRows(paired_, rows);
}

void DevicesPanel::approve() {
    // Copied before the dialog opens: the timer may reload the list meanwhile and drop or move the
    // selected row.
    const QString code = selectedKey(pending_);
    if (code.isEmpty()) {
        inform(this, QStringLiteral("აირჩიეთ კოდი, რომელსაც ტელეფონი აჩვენებს."));
        return;
    }
    // The result is not needed, because the lists are read again after a Cancel too; the code may
    // have gone in the meantime.
    approveDevice(this, code);
    guarded(this, [this] { refresh(); });
}

void DevicesPanel::revoke() {
    const QString id = selectedKey(paired_);
    if (id.isEmpty()) {
        inform(this, QStringLiteral("აირჩიეთ მოწყობილობა."));
        return;
    }
    // rowOf() cannot miss here: the key was read from this grid a moment ago and nothing has
    // reloaded it since.
    const QString name = paired_->item(rowOf(paired_, id), 0)->text();
    if (!confirm(this, revokeQuestion(name)))
        return;
    // Works by the ID and not by a row number, so a reload while the question was open cannot turn
    // this onto another device. If revoke() throws, refresh() is skipped.
    guarded(this, [&] {
        devices::revoke(db::threadDb(), id.toInt());
        refresh();
    });
}

} // namespace velmora::desktop
