/*
 * Lets an operator type a port and two address lists, start or stop the service with them and open
 * it in a browser. Starting reads the boxes, hands the lists to the service and then binds the
 * port; a failure on the way ends in one message box. The window keeps no running flag of its own:
 * the service is asked each time, and the controls are set from its answer after a start or stop.
 * The boxes are locked while it runs, so they can only be edited between runs.
 */
#include "hostwindow.h"

#include "db/error.h"
#include "requestmembers.h"

#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace velmora::service {

// The service is held by reference and must outlive the window. The two address boxes start with
// the lists already in its options, so a start without edits hands the same networks back.
HostWindow::HostWindow(Service& service, QString bindAddress, QWidget* parent)
    : QWidget(parent), service_(service), bindAddress_(std::move(bindAddress)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    // Taller than the first window by the devices' box.
    setFixedSize(399, 285);

    start_ = new QPushButton(QStringLiteral("Start"), this);
    start_->setObjectName(QStringLiteral("ButtonStart"));
    start_->setGeometry(24, 24, 75, 25);
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_->setObjectName(QStringLiteral("ButtonStop"));
    stop_->setGeometry(105, 24, 75, 25);
    portLabel_ = new QLabel(QStringLiteral("Port"), this);
    portLabel_->setObjectName(QStringLiteral("Label1"));
    portLabel_->setGeometry(24, 58, 121, 16);
    port_ = new QLineEdit(QStringLiteral("8080"), this);
    port_->setObjectName(QStringLiteral("EditPort"));
    port_->setGeometry(24, 76, 121, 23);
    browser_ = new QPushButton(QStringLiteral("Open Browser"), this);
    browser_->setObjectName(QStringLiteral("ButtonOpenBrowser"));
    browser_->setGeometry(24, 112, 107, 25);
    allowLabel_ = new QLabel(QStringLiteral("დაშვებული ქსელები (ცარიელი: ყველა)"), this);
    allowLabel_->setObjectName(QStringLiteral("LabelAllow"));
    allowLabel_->setGeometry(24, 150, 351, 16);
    allow_ = new QLineEdit(QString::fromStdString(service_.options().allow.text()), this);
    allow_->setObjectName(QStringLiteral("EditAllow"));
    allow_->setPlaceholderText(QStringLiteral("192.168.1.0/24"));
    allow_->setGeometry(24, 168, 351, 23);
    devicesLabel_ = new QLabel(QStringLiteral("ხელის მოწყობილობების მისამართები (დაწყვილების "
                                              "გარეშე)"),
                               this);
    devicesLabel_->setObjectName(QStringLiteral("LabelDevices"));
    devicesLabel_->setGeometry(24, 202, 351, 16);
    devices_ = new QLineEdit(QString::fromStdString(service_.options().devices.text()), this);
    devices_->setObjectName(QStringLiteral("EditDevices"));
    devices_->setPlaceholderText(QStringLiteral("192.168.1.20,192.168.1.21"));
    devices_->setGeometry(24, 220, 351, 23);

    // Only a default: openBrowser() looks the function up at each call, so a replacement set after
    // construction takes effect.
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    connect(start_, &QPushButton::clicked, this, [this] { startServer(); });
    connect(stop_, &QPushButton::clicked, this, [this] { stopServer(); });
    connect(browser_, &QPushButton::clicked, this, [this] { openBrowser(); });
    // Comes last because it touches widgets that must all have been created by then.
    updateControls();
}

namespace {

// A box's networks, as --allow and --devices take them.
AllowList networksOf(const QLineEdit& box) {
    try {
        return AllowList::parse(box.text().toStdString());
    } catch (const Error& e) {
        // The parser's own message goes to the log; the user gets one that quotes the box and
        // shows the expected form.
        qWarning().noquote() << e.message();
        throw Error(QStringLiteral("„%1“ ქსელებად ვერ წაიკითხება. ჩაწერეთ ასე: "
                                   "192.168.1.0/24; რამდენიმე ქსელი მძიმით გამოყავით.")
                        .arg(box.text().trimmed()));
    }
}

} // namespace

// When the service already runs, the boxes are not read and the result is true, which is what
// openBrowser() relies on.
bool HostWindow::startServer() {
    if (!service_.isRunning()) {
        try {
            // The owner's setup message, in the platform's words.
            const std::optional<int> typed = members::toInteger(port_->text());
            // Tests whether a number was read, not its value, so a typed 0 passes here and in the
            // range check, while 65536 passes here and is refused below.
            if (!typed)
                throw Error(QStringLiteral("'%1' is not a valid integer value").arg(port_->text()));
            const int port = *typed;
            if (port < 0 || port > 65535)
                throw Error(QStringLiteral("%1 პორტის ნომერი არ არის (0-დან 65535-მდე).").arg(port));
            // Both lists are set before the start. If the second box cannot be read, the first
            // list is already set but the service stays stopped, and the next attempt reads both
            // boxes again.
            service_.setAllowed(networksOf(*allow_));
            service_.setDevices(networksOf(*devices_));
            try {
                service_.start(bindAddress_, port);
            } catch (const Error& e) {
                qWarning().noquote() << e.message(); // the system's own words, for the owner
                // Thrown from inside the inner handler, this lands in the outer one, which shows
                // it like the errors of the boxes.
                throw Error(QStringLiteral("პორტზე %1 სერვისი ვერ ჩაირთო: პორტი დაკავებულია ან "
                                           "მიუწვდომელია.")
                                .arg(port));
            }
        } catch (const Error& e) {
            // Done before the message box, which blocks until the user closes it.
            updateControls();
            QMessageBox::critical(this, windowTitle(), e.message());
            return false;
        }
    }
    updateControls();
    return true;
}

void HostWindow::stopServer() {
    service_.stop();
    updateControls();
}

void HostWindow::openBrowser() {
    if (startServer())
        openUrl(QUrl(QStringLiteral("%1://localhost:%2")
                         .arg(service_.options().tls ? QStringLiteral("https") : QStringLiteral("http"),
                              port_->text().trimmed())));
}

// The browser button is left out on purpose: it works in both states, since it starts the service
// itself.
void HostWindow::updateControls() {
    const bool running = service_.isRunning();
    start_->setEnabled(!running);
    stop_->setEnabled(running);
    port_->setEnabled(!running);
    allow_->setEnabled(!running);
    devices_->setEnabled(!running);
}

} // namespace velmora::service
