#pragma once

#include "stock.h"
#include "waiters.h"

#include <QWidget>
#include <set>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::desktop {

class DataResetWindow;
class DevicesPanel;
class EditableRowGrid;
class PinDialog;

// "პარამეტრები": the waiters with their PINs (top left), the number of tables and the service
// percentage (top right), the dishes (bottom left) and the contacts with the order-number
// reset, the remote-support button and the masked box that opens the data reset, above the
// waiters' phones (DevicesPanel) (bottom right).
// Edits in the two grids (EditableRowGrid) are stored through the core when the row is left, on
// Enter and when the grid loses the focus.
class SettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // The page became current: waiters, settings, dishes and the type list are read again.
    void enter();

    DataResetWindow* resetWindow() const { return resetWindow_; }
    PinDialog* pinDialog() const { return pinDialog_; }

    // What the SOS button says when no remote-support program is set up.
    static const QString noRemoteSupport;

Q_SIGNALS:
    // Waiters, dishes or the settings were stored: what shows them (the floor, the order
    // window's waiters and types, the reports' lists) is read again.
    void saved();

private:
    void loadSettings();
    void loadWaiters();
    void showDishes(const QString& namePattern);
    void fillTypes();
    void addWaiter();
    void saveSettings();
    void addDish();
    void maskedChanged(const QString& text);
    void resetCounter();
    void remoteSupport();
    // The current waiter's PIN set or changed, or removed after a Yes.
    void setPin();
    void clearPin();
    // The waiter of the grid's current row; nothing (and the user told) when none is.
    const waiters::Waiter* currentWaiter();

    // Grid edits: a row stored, a row shown as it is stored.
    void storeWaiter(int row);
    void storeDish(int row);
    void showWaiter(int row);
    void showDish(int row);

    EditableRowGrid* waiterGrid_;
    QLineEdit* waiterName_;
    QLineEdit* tables_;
    QLineEdit* percent_;
    QPushButton* loadButton_;
    EditableRowGrid* dishGrid_;
    QLineEdit* dishName_;
    QComboBox* dishType_;
    QLineEdit* dishPrice_;
    QLineEdit* masked_;
    DataResetWindow* resetWindow_;
    QPushButton* setPinButton_;
    QPushButton* clearPinButton_;
    QLabel* pinless_;
    PinDialog* pinDialog_;
    DevicesPanel* devices_;

    QString establishment_; // the name that opens the data reset
    QStringList types_;     // the type column's pick list
    std::vector<waiters::Waiter> waiterRows_;
    std::set<int> withPin_;     // the waiters who have a PIN
    bool pinTables_ = false;    // the database keeps PINs (velmora-db upgrade adds them)
    std::vector<stock::Dish> dishRows_;
};

} // namespace velmora::desktop
