#pragma once

#include <QGroupBox>
#include <QString>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace velmora::desktop {

// "მოწყობილობები" on the settings page: the codes the waiters' phones show while they wait
// to be paired (with the address and browser that asked), approved under a name asked for;
// the paired devices with the name, when they were approved and last seen and the waiter
// signed in, each revoked after a Yes. Read through the core (devices.h) when the page is
// entered and every two seconds while it shows: the desk's change watch does not follow
// these tables.
class DevicesPanel : public QGroupBox {
    Q_OBJECT

public:
    explicit DevicesPanel(QWidget* parent = nullptr);

    // Reads the lists again; a database error is shown.
    void enter();
    // How often the lists are read while the panel shows.
    static constexpr int refreshMilliseconds = 2000;

    // The question asked before a device is revoked.
    static QString revokeQuestion(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void approve();
    void revoke();

    QTableWidget* pending_;
    QTableWidget* paired_;
    QPushButton* approveButton_;
    QPushButton* revokeButton_;
    QLabel* note_;
    QTimer* timer_;
    bool tables_ = false; // the database has the devices' tables
};

// Asks for a new device's name and approves `code` under it; refusals (a name in use, a code
// whose time ran out) are shown and the dialog stays open. True when approved.
bool approveDevice(QWidget* parent, const QString& code);

} // namespace velmora::desktop
