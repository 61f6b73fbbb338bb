// The bill of a table at the desk and the clearing after it.
#include "billflow.h"

#include "desk.h"
#include "gui.h"
#include "numbers.h"
#include "settings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QThread>

#include <algorithm>

namespace velmora::desktop {

namespace {

const QString waitingForFiscalPrinter = QStringLiteral("ველოდები ფისკალური პრინტერის პასუხს…");

// While the fiscal printer or the spreadsheet is awaited: a message in the status bar and the
// wait cursor; the windows keep painting, and whatever the user does meanwhile is dropped, not
// kept for later.
class WaitingForPrinter {
public:
    WaitingForPrinter(QStatusBar* status, int& waiting,
                      const QString& what = waitingForFiscalPrinter)
        : status_(status), waiting_(waiting) {
        ++waiting_;
        status_->showMessage(what);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        qApp->installEventFilter(&dropper_);
    }
    ~WaitingForPrinter() {
        // Input that came in during the last pause is dropped too.
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&dropper_);
        QApplication::restoreOverrideCursor();
        status_->clearMessage();
        --waiting_;
    }

private:
    QStatusBar* status_;
    int& waiting_;
    InputDropper dropper_;
};

} // namespace

void waitForFiscalPrinter(int milliseconds) {
    // The window stays painted; input is dropped meanwhile (WaitingForPrinter).
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(std::min<qint64>(10, std::max<qint64>(1, deadline.remainingTime())));
    }
}

BillFlow::BillFlow(QWidget* window, QStatusBar* status, const fiscal::Options& fiscalOptions,
                   const SheetOpener& openBillSheet, const QString& templateFolder)
    : window_(window), status_(status), fiscalOptions_(fiscalOptions),
      openBillSheet_(openBillSheet), templateFolder_(templateFolder) {}

void BillFlow::handPrepaidToPrinter(db::Db& db, int table) {
    const settings::Settings s = settings::read(db);
    const double paid = desk::prepaid(db, table).amount;
    const WaitingForPrinter waiting(status_, waiting_);
    fiscalStatus_ = fiscal::DPrint(paid, s.command, s.answer, fiscalOptions_).status;
}

QString BillFlow::printBill(const BillOrder& order, std::optional<billing::Bill>& billed) {
    billed.reset();
    const QString path = QDir(templateFolder_).filePath(billing::templateName);
    if (!QFileInfo::exists(path))
        return QStringLiteral("ანგარიში ვერ დაიბეჭდა: შაბლონი „%1“ პროგრამის საქაღალდეში არ არის.")
            .arg(billing::templateName);
    if (!order.hasLines)
        return QString();
    if (!openBillSheet_)
        return QStringLiteral("ანგარიში ვერ დაიბეჭდა: ცხრილების პროგრამა მიუწვდომელია.");
    fiscal::Result sale;
    try {
        const WaitingForPrinter waiting(status_, waiting_, QStringLiteral("იბეჭდება ანგარიში…"));
        const std::unique_ptr<billing::Sheet> sheet = openBillSheet_(path);
        // The lines are read only now, with the workbook open: the bill, the fiscal sale and
        // clearing all take the order as it is at this moment, not as the grid last showed it.
        db::Db& db = db::threadDb();
        const settings::Settings s = settings::read(db);
        billed = billing::readBill(db, order.table, order.percent, order.withService);
        if (billed->lines.empty())
            return QString();
        sale = billing::printBill(
            *sheet, *billed, order.waiter, order.percent, order.withService,
            [&](double amount) {
                status_->showMessage(waitingForFiscalPrinter);
                const fiscal::Result r =
                    fiscal::DPrint(amount, s.command, s.answer, fiscalOptions_);
                status_->showMessage(QStringLiteral("იბეჭდება ანგარიში…"));
                return r;
            },
            numbers::decimalPoint());
    } catch (const Error& e) {
        return QStringLiteral("ანგარიში ვერ დაიბეჭდა: ") + e.message();
    }
    fiscalStatus_ = sale.status;
    return billing::fiscalProblem(sale);
}

billing::Cleared BillFlow::printAndClear(const BillOrder& order, int usernum, double total,
                                         const std::optional<billing::Consignment>& consignment) {
    // Whatever became of the bill, the table is cleared; the cashier hears of it afterwards.
    std::optional<billing::Bill> billed;
    const QString printProblem = printBill(order, billed);
    billing::Cleared cleared = billing::Cleared::NoOrder;
    guarded(window_, [&] {
        cleared = billing::clearBilled(db::threadDb(), order.table, usernum, total, billed,
                                       order.percent, order.withService, consignment);
    });
    if (!printProblem.isEmpty())
        showError(window_, printProblem);
    return cleared;
}

} // namespace velmora::desktop
