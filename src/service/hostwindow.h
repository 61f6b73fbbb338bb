#pragma once

#include "service.h"

#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::service {

// The small window in which an operator starts and stops the listener on a typed port.
class HostWindow : public QWidget {
    Q_OBJECT

public:
    HostWindow(Service& service, QString bindAddress, QWidget* parent = nullptr);

    // Opens a URL in the desktop's browser; replaceable for tests.
    std::function<void(const QUrl&)> openUrl;

    // Starts the listener on the typed port unless it runs; false (after telling the user)
    // when the port is no integer or cannot be bound.
    bool startServer();
    void stopServer();
    void openBrowser();
    // Buttons and port box as the listener's state says.
    void updateControls();

private:
    Service& service_;
    QString bindAddress_;
    QPushButton* start_;
    QPushButton* stop_;
    QLabel* portLabel_;
    QLineEdit* port_;
    QPushButton* browser_;
    QLabel* allowLabel_;
    QLineEdit* allow_; // the networks served, as --allow takes them; empty: all
    QLabel* devicesLabel_;
    QLineEdit* devices_; // the legacy hand-helds' addresses, as --devices takes them
};

} // namespace velmora::service
