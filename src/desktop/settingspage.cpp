/*
 * Builds the settings page and carries out its edits of waiters, PINs, dishes, the number of
 * tables and the service percentage. enter() reloads the page's data from the database. Row n of a
 * grid is entry n of waiterRows_ or dishRows_: the show functions draw from that entry, and the
 * store functions write a changed copy to the database before it replaces the entry. Pending cell
 * edits therefore have to be stored before either vector is replaced. Adding or editing a waiter
 * or dish, or saving the settings, emits saved() once the write has succeeded.
 */
#include "settingspage.h"

#include "db/database.h"
#include "db/error.h"
#include "decimalkeyfilter.h"
#include "deletewindow.h"
#include "devices.h"
#include "devicespanel.h"
#include "editablerowgrid.h"
#include "gui.h"
#include "numbers.h"
#include "pindialog.h"
#include "pins.h"
#include "settings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora::desktop {

const QString SettingsPage::noRemoteSupport =
    QStringLiteral("დისტანციური დახმარების პროგრამა არ არის მითითებული.");

namespace {

// "Saved", and when busy tables lie past the new number of tables, that they stay (on the
// floor, until they are cleared).
QString savedMessage(const std::vector<int>& busyPast) {
    const QString saved = QStringLiteral("შენახულია!!!");
    if (busyPast.empty())
        return saved;
    QStringList numbers;
    for (const int n : busyPast)
        numbers << QString::number(n);
    // One number picks the singular sentence and more pick the plural; 12 and 14 are put in as
    // "12, 14".
    return saved + u'\n' +
           (busyPast.size() == 1
                ? QStringLiteral("მაგიდა %1 დაკავებულია და ახალ რაოდენობას აღემატება: ის "
                                 "დარჩება, სანამ სუფრას არ აალაგებთ.")
                : QStringLiteral("მაგიდები %1 დაკავებულია და ახალ რაოდენობას აღემატება: ისინი "
                                 "დარჩება, სანამ სუფრებს არ აალაგებთ."))
               .arg(numbers.join(QStringLiteral(", ")));
}

// The waiters' PIN column.
const QString hasPin = QStringLiteral("აქვს");
const QString noPin = QStringLiteral("არ აქვს");

// Where the remote-support program is named (see the README).
const char* const remoteSupportVariable = "VELMORA_REMOTE_SUPPORT";

QLineEdit* edit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QGroupBox* group(const char* name, const QString& title, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

} // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page scrolls on a screen too small for it, rather than making the main window
    // larger than the screen (the devices list made the page taller than a laptop's 768).
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SettingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* panel = new QWidget(scroll);
    panel->setObjectName(QStringLiteral("GridPanel1"));
    scroll->setWidget(panel);
    auto* cells = new QGridLayout(panel);
    // The factors add up to 10000 in each direction, so they read as shares: the left column gets
    // about 64% of the stretch and the top row about 30%.
    cells->setColumnStretch(0, 6377);
    cells->setColumnStretch(1, 3623);
    cells->setRowStretch(0, 2986);
    cells->setRowStretch(1, 7014);

    // Waiters.
    QGroupBox* waiters = group("GroupBox1", QStringLiteral("ოფიციანტები"), panel);
    auto* waiterLayout = new QVBoxLayout(waiters);
    waiterGrid_ = new EditableRowGrid(
        "DBGrid1",
        {QStringLiteral("სახელი გვარი"), QStringLiteral("მდგომარეობა"), QStringLiteral("PIN")},
        waiters);
    waiterGrid_->setPickList(
        1,
        [] {
            return QStringList{waiters::active, waiters::passive};
        },
        false);
    // Both callbacks receive a row number that is used as an index into waiterRows_, so the grid
    // must not be sorted or reordered apart from the vector.
    waiterGrid_->setRowActions([this](int row) { showWaiter(row); },
                               [this](int row) { storeWaiter(row); });
    waiterLayout->addWidget(waiterGrid_, 1);
    auto* addWaiterRow = new QHBoxLayout;
    waiterName_ = edit("Edit1", waiters);
    addWaiterRow->addWidget(waiterName_, 1);
    QPushButton* addWaiterButton = button("Button4", QStringLiteral("დამატება"), waiters);
    addWaiterRow->addWidget(addWaiterButton);
    waiterLayout->addLayout(addWaiterRow);
    auto* pinRow = new QHBoxLayout;
    pinless_ = new QLabel(waiters);
    pinless_->setObjectName(QStringLiteral("pinless"));
    pinless_->setWordWrap(true);
    pinRow->addWidget(pinless_, 1);
    setPinButton_ = button("setPin", QStringLiteral("PIN-ის დაყენება"), waiters);
    clearPinButton_ = button("clearPin", QStringLiteral("PIN-ის წაშლა"), waiters);
    pinRow->addWidget(setPinButton_);
    pinRow->addWidget(clearPinButton_);
    waiterLayout->addLayout(pinRow);
    cells->addWidget(waiters, 0, 0);
    connect(addWaiterButton, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { addWaiter(); }); });
    connect(setPinButton_, &QPushButton::clicked, this, &SettingsPage::setPin);
    connect(clearPinButton_, &QPushButton::clicked, this, &SettingsPage::clearPin);
    // The PIN cells are not editable, so a double click there is free to open the PIN dialog
    // instead of a cell editor. The row clicked is already the current one, which is what setPin()
    // works on.
    connect(waiterGrid_, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        if (column == 2)
            setPin();
    });
    pinDialog_ = new PinDialog(this);

    // Settings.
    QGroupBox* parameters = group("GroupBox2", QStringLiteral("პარამეტრები"), panel);
    auto* parameterLayout = new QVBoxLayout(parameters);
    auto* tablesLabel = new QLabel(QStringLiteral("მაგიდების რაოდენობა"), parameters);
    tables_ = edit("magraod", parameters);
    tablesLabel->setBuddy(tables_);
    auto* percentLabel = new QLabel(QStringLiteral("მომსახურეობის %"), parameters);
    percent_ = edit("mompr", parameters);
    percentLabel->setBuddy(percent_);
    QPushButton* saveButton = button("Button5", QStringLiteral("Save"), parameters);
    // Stays hidden and is put in no layout. enter() calls loadSettings() directly, so the page
    // does not depend on this button being clicked.
    loadButton_ = button("Button6", QString(), parameters);
    loadButton_->hide();
    for (QWidget* w :
         std::initializer_list<QWidget*>{tablesLabel, tables_, percentLabel, percent_, saveButton})
        parameterLayout->addWidget(w);
    parameterLayout->addStretch();
    cells->addWidget(parameters, 0, 1);
    connect(saveButton, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { saveSettings(); }); });
    connect(loadButton_, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { loadSettings(); }); });

    // Dishes.
    auto* dishes = new QWidget(panel);
    dishes->setObjectName(QStringLiteral("Panel4"));
    auto* dishLayout = new QVBoxLayout(dishes);
    auto* addDishRow = new QHBoxLayout;
    dishName_ = edit("Edit9", dishes);
    dishName_->setPlaceholderText(QStringLiteral("დასახელება"));
    dishType_ = new QComboBox(dishes);
    dishType_->setObjectName(QStringLiteral("ComboBox4"));
    dishType_->setEditable(true);
    dishType_->setInsertPolicy(QComboBox::NoInsert);
    dishType_->lineEdit()->setPlaceholderText(QStringLiteral("ტიპი"));
    dishPrice_ = edit("Edit10", dishes);
    dishPrice_->setPlaceholderText(QStringLiteral("ფასი"));
    DecimalKeyFilter::install(dishPrice_);
    QPushButton* addDishButton = button("Button9", QStringLiteral("დამატება"), dishes);
    addDishRow->addWidget(dishName_, 3);
    addDishRow->addWidget(dishType_, 2);
    addDishRow->addWidget(dishPrice_, 1);
    addDishRow->addWidget(addDishButton);
    dishLayout->addLayout(addDishRow);
    dishGrid_ = new EditableRowGrid("DBGrid3",
                                    {QStringLiteral("დასახელება"), QStringLiteral("ტიპი"),
                                     QStringLiteral("ფასი"), QStringLiteral("პრიორიტეტი")},
                                    dishes);
    // The list is read from types_ when the grid asks for it, so a type that storeDish() or
    // fillTypes() has loaded is offered without setting the pick list again.
    dishGrid_->setPickList(
        1, [this] { return types_; }, true);
    dishGrid_->setRowActions([this](int row) { showDish(row); },
                             [this](int row) { storeDish(row); });
    dishLayout->addWidget(dishGrid_, 1);
    cells->addWidget(dishes, 1, 0);
    // Searches by prefix at each change of the box, and an emptied box gives "%", the full list.
    // Code that clears the box without wanting a reload has to block its signals.
    connect(dishName_, &QLineEdit::textChanged, this,
            [this](const QString& text) { guarded(this, [&] { showDishes(text + u'%'); }); });
    connect(addDishButton, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { addDish(); }); });

    // Contacts.
    QGroupBox* contacts = group("GroupBox4", QStringLiteral("Contacts"), panel);
    auto* contactLayout = new QVBoxLayout(contacts);
    QLineEdit* contactText = edit("Edit2", contacts);
    contactText->setReadOnly(true);
    contactText->setAlignment(Qt::AlignCenter);
    contactText->setText(QStringLiteral("ტექნიკური დახმარებისთვის დააჭირეთ SOS-ს"));
    masked_ = edit("Edit12", contacts);
    masked_->setEchoMode(QLineEdit::Password);
    QPushButton* resetButton = button("SpeedButton13", QStringLiteral("Reset"), contacts);
    QPushButton* sosButton = button("SpeedButton3", QStringLiteral("SOS"), contacts);
    for (QWidget* w : std::initializer_list<QWidget*>{contactText, masked_, resetButton, sosButton})
        contactLayout->addWidget(w);
    auto* rightColumn = new QVBoxLayout;
    rightColumn->addWidget(contacts);
    devices_ = new DevicesPanel(panel);
    rightColumn->addWidget(devices_, 1);
    cells->addLayout(rightColumn, 1, 1);
    connect(masked_, &QLineEdit::textChanged, this, &SettingsPage::maskedChanged);
    connect(resetButton, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { resetCounter(); }); });
    connect(sosButton, &QPushButton::clicked, this, &SettingsPage::remoteSupport);

    resetWindow_ = new DataResetWindow(this);
    // Below its natural height the page scrolls instead of squeezing its grids and buttons.
    panel->setMinimumHeight(panel->sizeHint().height());
}

// Works on a copy, and waiterRows_ changes only when the update went through. That is what lets
// showRow() bring back the old values after a refusal.
void SettingsPage::storeWaiter(int row) {
    if (row < 0 || row >= int(waiterRows_.size()))
        return;
    waiters::Waiter w = waiterRows_[std::size_t(row)];
    w.oficianti = waiterGrid_->item(row, 0)->text();
    w.mdgomareoba = waiterGrid_->item(row, 1)->text();
    if (guarded(this, [&] { waiters::update(db::threadDb(), w); })) {
        waiterRows_[std::size_t(row)] = w;
        Q_EMIT saved();
    }
    waiterGrid_->showRow(row); // a refused edit shows the stored row again
}

void SettingsPage::storeDish(int row) {
    if (row < 0 || row >= int(dishRows_.size()))
        return;
    stock::Dish d = dishRows_[std::size_t(row)];
    d.dasaxeleba = dishGrid_->item(row, 0)->text();
    d.tipi = dishGrid_->item(row, 1)->text();
    // Not run through guarded(), because the two failures look different to the user: a Refused is
    // a plain message, any other Error goes to the error box. Both paths go on to showRow() below.
    try {
        d.gasayidi = numbers::typed(dishGrid_->item(row, 2)->text());
        const QString priority = dishGrid_->item(row, 3)->text().trimmed();
        bool ok = true;
        // An empty cell counts as priority 0. "5" is taken as 5, while "2.5" or "abc" clears ok
        // and is refused before anything is written.
        d.prioriteti = priority.isEmpty() ? 0 : priority.toInt(&ok);
        if (!ok)
            throw stock::Refused(QStringLiteral("'%1' არ არის მთელი რიცხვი.").arg(priority));
        // The vector entry follows only after the write, so an exception here leaves the stored
        // values in place for showRow().
        stock::updateDish(db::threadDb(), d);
        dishRows_[std::size_t(row)] = d;
        // A type not seen before means the list is out of date, so it is read again from the
        // database instead of being appended here.
        if (!types_.contains(d.tipi)) {
            types_ = stock::types(db::threadDb());
        }
        Q_EMIT saved();
    } catch (const stock::Refused& e) {
        inform(this, e.message());
    } catch (const Error& e) {
        showError(this, e);
    }
    // Redraws after success too, so an accepted price appears in the form showDish() gives it
    // rather than as typed.
    dishGrid_->showRow(row);
}

// Needs waiterRows_, withPin_ and pinTables_ to be current. The PIN cell has three states: blank
// when the database has no PIN tables, otherwise "has" or "has not". The table owns the new items
// and deletes those they replace.
void SettingsPage::showWaiter(int row) {
    const waiters::Waiter& w = waiterRows_[std::size_t(row)];
    waiterGrid_->setItem(row, 0, new QTableWidgetItem(w.oficianti));
    waiterGrid_->setItem(row, 1, new QTableWidgetItem(w.mdgomareoba));
    auto* pin = new QTableWidgetItem(!pinTables_           ? QString()
                                     : withPin_.count(w.id) ? hasPin
                                                            : noPin);
    // Keeps the user from typing into the column; the text is only a status, and storeWaiter()
    // does not read it.
    pin->setFlags(pin->flags() & ~Qt::ItemIsEditable);
    waiterGrid_->setItem(row, 2, pin);
}

// The column numbers match those storeDish() reads back, and the price is written as text that
// numbers::typed() parses there. A new column has to be added in both.
void SettingsPage::showDish(int row) {
    const stock::Dish& d = dishRows_[std::size_t(row)];
    dishGrid_->setItem(row, 0, new QTableWidgetItem(d.dasaxeleba));
    dishGrid_->setItem(row, 1, new QTableWidgetItem(d.tipi));
    auto* price = new QTableWidgetItem(numbers::general(d.gasayidi));
    price->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dishGrid_->setItem(row, 2, price);
    auto* priority = new QTableWidgetItem(QString::number(d.prioriteti));
    priority->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dishGrid_->setItem(row, 3, priority);
}

void SettingsPage::enter() {
    // Unfinished cell edits are written first, while their row numbers still match the vectors;
    // the reloads below replace both.
    waiterGrid_->storePending();
    dishGrid_->storePending();
    guarded(this, [this] {
        // Has to be set before loadWaiters(), which reads PINs and enables the PIN buttons only
        // when this is true.
        pinTables_ = devices::hasTables(db::threadDb());
        loadWaiters();
        loadSettings(); // what the hidden Button6 does
        showDishes(QStringLiteral("%"));
        // The 140 is the price column's 100 plus 40 left over for the priority column. A grid 740
        // wide gives the name and the type 300 each.
        const int half = std::max(0, (dishGrid_->width() - 140) / 2);
        dishGrid_->setColumnWidth(0, half);
        dishGrid_->setColumnWidth(1, half);
        dishGrid_->setColumnWidth(2, 100);
        {
            // The full list has just been loaded; without the block, clearing a filled box would
            // emit textChanged and load it a second time.
            const QSignalBlocker block(dishName_);
            dishName_->clear();
        }
        dishPrice_->clear();
        fillTypes();
    });
    // Outside the guarded block, so the devices panel is still entered when loading the waiters,
    // settings or dishes has failed.
    devices_->enter();
}

void SettingsPage::loadSettings() {
    waiterName_->clear();
    // The 210 covers the fixed 100 and 70 and leaves 40 spare, so a grid 410 wide gives the name
    // column 200.
    waiterGrid_->setColumnWidth(0, std::max(0, waiterGrid_->width() - 210));
    waiterGrid_->setColumnWidth(1, 100);
    waiterGrid_->setColumnWidth(2, 70);
    const settings::Settings s = settings::read(db::threadDb());
    tables_->setText(QString::number(s.tables));
    percent_->setText(numbers::general(s.momsaxureoba));
    // Kept for maskedChanged(), which compares against the value of the last load and does not
    // query the database as the user types.
    establishment_ = s.dawesebuleba;
}

void SettingsPage::loadWaiters() {
    // The rows are about to be replaced, and an edit remembered by row number could land on
    // another waiter. Callers that want to keep pending edits store them beforehand.
    waiterGrid_->forgetEdits();
    waiterRows_ = waiters::all(db::threadDb());
    // Filled before showRows(), because showWaiter() looks up each waiter's id here. Without the
    // PIN tables the set is empty and no PIN query is made.
    withPin_ = pinTables_ ? pins::waitersWithPin(db::threadDb()) : std::set<int>();
    waiterGrid_->showRows(int(waiterRows_.size()));
    setPinButton_->setEnabled(pinTables_);
    clearPinButton_->setEnabled(pinTables_);
    // Who has no PIN: any paired phone may act on his tables.
    QStringList without;
    for (const waiters::Waiter& w : waiterRows_)
        if (!withPin_.count(w.id))
            without << w.oficianti;
    // Blank when there are no PIN tables or no waiters, one sentence when nobody lacks a PIN, and
    // otherwise the names of those who do.
    pinless_->setText(!pinTables_ || waiterRows_.empty() ? QString()
                      : without.isEmpty()
                          ? QStringLiteral("ყველა ოფიციანტს აქვს PIN.")
                          : QStringLiteral("PIN არ აქვს: %1. მათ მაგიდებზე ნებისმიერ "
                                           "დაწყვილებულ ტელეფონს შეუძლია შეკვეთა.")
                                .arg(without.join(QStringLiteral(", "))));
}

// Tells the user and returns null when no row is selected. The pointer leads into waiterRows_ and
// is valid only until loadWaiters() replaces that vector, so callers copy the waiter before going
// on.
const waiters::Waiter* SettingsPage::currentWaiter() {
    const int row = waiterGrid_->currentRow();
    if (row < 0 || row >= int(waiterRows_.size())) {
        inform(this, QStringLiteral("აირჩიეთ ოფიციანტი."));
        return nullptr;
    }
    return &waiterRows_[std::size_t(row)];
}

void SettingsPage::setPin() {
    // A name still being edited is stored first, so the dialog is asked with the name as it now
    // stands in waiterRows_.
    waiterGrid_->storePending();
    const waiters::Waiter* w = currentWaiter();
    if (!w)
        return;
    const waiters::Waiter waiter = *w;
    // The waiters are reloaded only when the dialog reports success, which refreshes the PIN
    // column and the line of waiters without one. A cancelled dialog leaves the grid alone.
    if (pinDialog_->ask(waiter.id, waiter.oficianti))
        guarded(this, [this] { loadWaiters(); });
}

void SettingsPage::clearPin() {
    waiterGrid_->storePending();
    const waiters::Waiter* w = currentWaiter();
    if (!w)
        return;
    const waiters::Waiter waiter = *w;
    // Answered from the set loaded last, before the confirmation, so the user is not asked to
    // confirm removing a PIN that is not there.
    if (!withPin_.count(waiter.id)) {
        inform(this, QStringLiteral("%1-ს PIN არ აქვს.").arg(waiter.oficianti));
        return;
    }
    if (!confirm(this, QStringLiteral("ნამდვილად გსურთ ოფიციანტ „%1“-ის PIN-ის წაშლა? ამის "
                                      "შემდეგ მის მაგიდებზე ნებისმიერ ტელეფონს შეეძლება "
                                      "შეკვეთა.")
                           .arg(waiter.oficianti)))
        return;
    // The reload shares the guarded block with the removal: if clearPin() throws, the grid goes on
    // showing the PIN as set.
    guarded(this, [&] {
        pins::clearPin(db::threadDb(), waiter.id);
        loadWaiters();
    });
}

// The pattern is used as given: callers add "%" for a prefix search, and addDish() passes the bare
// name to show that one item. Pending edits are stored before the query, so the rows read already
// contain them and their row numbers still match dishRows_.
void SettingsPage::showDishes(const QString& namePattern) {
    dishGrid_->storePending();
    dishGrid_->forgetEdits();
    dishRows_ = stock::filter(db::threadDb(), namePattern, QStringLiteral("%"));
    dishGrid_->showRows(int(dishRows_.size()));
}

void SettingsPage::fillTypes() {
    types_ = stock::types(db::threadDb());
    dishType_->clear();
    dishType_->clearEditText();
    dishType_->addItems(types_);
    // Filling the empty box selects the first type. Going back to no selection with an empty text
    // keeps a new dish from getting that type unnoticed.
    dishType_->setCurrentIndex(-1);
    dishType_->clearEditText();
}

void SettingsPage::addWaiter() {
    const QString name = waiterName_->text();
    if (name.isEmpty())
        return;
    // loadWaiters() further down forgets pending edits, so they are written before the new waiter
    // is added.
    waiterGrid_->storePending();
    waiters::add(db::threadDb(), name);
    Q_EMIT saved();
    inform(this, name + QStringLiteral(" გააქტიურებულია!!!"));
    loadWaiters();
    // Cleared last: if add() throws, the guarded() call around this method reports it and the
    // typed name stays in the box for another try.
    waiterName_->clear();
}

// An empty box ends the method without a message. The texts are passed on as typed, so
// settings::save() does the parsing, and a failure there skips both the signal and the message.
void SettingsPage::saveSettings() {
    if (tables_->text().isEmpty() || percent_->text().isEmpty())
        return;
    const std::vector<int> busyPast =
        settings::save(db::threadDb(), tables_->text(), percent_->text());
    Q_EMIT saved();
    inform(this, savedMessage(busyPast));
}

void SettingsPage::addDish() {
    const QString name = dishName_->text();
    // Only Refused is handled here; other errors pass to the guarded() call at the button. After a
    // refusal the boxes keep their text, and the grid changes only when the name is already taken.
    try {
        stock::addDish(db::threadDb(), name, dishType_->currentText(), dishPrice_->text());
    } catch (const stock::Refused& e) {
        inform(this, e.message());
        // The item that holds the name is shown.
        if (e.message() == stock::nameTaken)
            showDishes(name);
        return;
    }
    Q_EMIT saved();
    // The new item is shown until the name box changes.
    showDishes(name);
    {
        // Clearing the box would otherwise emit textChanged, and the full list would replace the
        // single new dish just shown.
        const QSignalBlocker block(dishName_);
        dishName_->clear();
    }
    dishPrice_->clear();
    // The dish may have brought a new type, so the list is read again; this also empties the type
    // box for the next dish.
    fillTypes();
}

// Called at each change of the box, so the window opens on the keystroke that completes the match,
// with no button to press. exec() keeps this call waiting until the window is closed.
void SettingsPage::maskedChanged(const QString& text) {
    // Without a name the data reset stays closed: an empty box must not open it.
    if (!establishment_.trimmed().isEmpty() && text == establishment_)
        resetWindow_->exec();
}

// The message comes after the reset, so it appears only when the reset did not throw; the
// guarded() call at the button reports a failure.
void SettingsPage::resetCounter() {
    settings::resetOrderCounter(db::threadDb());
    inform(this, QStringLiteral("RESET"));
}

void SettingsPage::remoteSupport() {
    // An unset variable and one holding only spaces both end up empty here and lead to the same
    // message.
    const QString program = qEnvironmentVariable(remoteSupportVariable).trimmed();
    if (program.isEmpty()) {
        inform(this, noRemoteSupport);
        return;
    }
    // Started as it is named: no shell, no arguments.
    if (!QProcess::startDetached(program, {}))
        inform(this,
               QStringLiteral("დისტანციური დახმარების პროგრამა „%1“ ვერ გაეშვა.").arg(program));
}

} // namespace velmora::desktop
