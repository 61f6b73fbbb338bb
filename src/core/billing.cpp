/*
 * Computes the bill of an order, writes and prints it on a sheet around the fiscal sale, and
 * closes the order in the database. The usual path is readBill, printBill, then clearBilled, which
 * passes the bill's line IDs and order number to clearTable. Those IDs are what separates billed
 * lines from lines that devices add in the meantime. Printing works from the Bill alone and needs
 * no database, while clearing does its writes in one transaction. Amounts stay unrounded in the
 * Bill and are rounded for the sheet.
 */
#include "billing.h"

#include "calculated.h"
#include "db/query.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "numbers.h"

#include <QDate>
#include <QDateTime>

namespace velmora::billing {

namespace {

constexpr int firstLineRow = 6;

QString cell(char column, int row) {
    return QLatin1Char(column) + QString::number(row);
}

// Sheet::input takes rows, so a vertical run of cells has to be passed as rows of one text each.
QList<QStringList> column(const QStringList& texts) {
    QList<QStringList> rows;
    for (const QString& t : texts)
        rows.append(QStringList{t});
    return rows;
}

} // namespace

// Lines worth 6 and 4 with 10 percent service give total 10, service 1 and grand total 11; they
// fill rows 6 and 7, and the totals start at row 10. Without lines the amounts and the order
// number are 0.
Bill makeBill(const std::vector<orders::OrderLine>& lines, double percent, bool withService) {
    Bill bill;
    bill.lines = lines;
    for (const orders::OrderLine& l : lines) {
        bill.lineIds.push_back(l.id);
        bill.total = numbers::plus(bill.total, calc::lineValue(l.raodenoba, l.gfasi));
        // Each line overwrites the number, so the lines passed in must all belong to one order.
        bill.usernum = l.usernum;
    }
    bill.service = withService ? numbers::percentOf(bill.total, percent) : 0;
    bill.grandTotal = numbers::plus(bill.total, bill.service);
    bill.totalsRow = firstLineRow + int(lines.size()) + 2;
    return bill;
}

Bill readBill(db::Db& db, int tableNum, double percent, bool withService) {
    const orders::TableState table = orders::findTable(db, tableNum);
    // The empty bill has no line IDs and order number 0; clearBilled recognises it by its missing
    // lines and falls back to the caller's number and total.
    if (!orders::occupied(table.busy))
        return makeBill({}, percent, withService);
    return makeBill(orders::orderLines(db, table.usernum), percent, withService);
}

QString divisorFormula(int row, const QString& a2) {
    // The inner IF appears twice, once as the test and once as the value shown. For row 6 and a2
    // "2" it is IF(H6>0,E6/2,E6): a price of 10 shows 5 when H6 is positive and 10 otherwise.
    const QString r = QString::number(row);
    return QStringLiteral("=IF((IF(H") + r + QStringLiteral(">0,E") + r + u'/' + a2 +
           QStringLiteral(",E") + r + QStringLiteral("))>0,(IF(H") + r + QStringLiteral(">0,E") +
           r + u'/' + a2 + QStringLiteral(",E") + r + QStringLiteral(")),\"\")");
}

fiscal::Result printBill(Sheet& sheet, const Bill& bill, const QString& waiter, double percent,
                         bool withService,
                         const std::function<fiscal::Result(double amount)>& fiscalSale,
                         QChar decimalPoint) {
    const auto number = [decimalPoint](double x) { return numbers::general(x, decimalPoint); };
    const QString a2 = sheet.text(QStringLiteral("A2"));

    QList<QStringList> lineCells;
    QStringList formulas;
    int row = firstLineRow;
    for (const orders::OrderLine& l : bill.lines) {
        // These five cells fill columns B to F, which puts the unit price in E, where
        // divisorFormula reads it. Moving a column means changing that formula too.
        lineCells.append({QString::number(l.kerdziN), l.kerdziDas, number(l.raodenoba),
                          number(l.gfasi), number(l.sulfasi())});
        formulas.append(divisorFormula(row++, a2));
    }
    sheet.input(cell('B', firstLineRow), lineCells);
    sheet.input(cell('J', firstLineRow), column(formulas));
    sheet.input(QStringLiteral("D3"), {{waiter}});

    const int r = bill.totalsRow;
    const QStringList amounts{number(numbers::cur(bill.total)), number(numbers::cur(bill.service)),
                              number(numbers::cur(bill.grandTotal))};
    const QString order = QStringLiteral("შეკვეთა ") + QString::number(bill.usernum);
    // With totals at row 10 this is C12:J14, from the grand total down to the order number.
    sheet.bold(cell('C', r + 2) + u':' + cell('J', r + 4));
    sheet.input(cell('C', r),
                column({QStringLiteral("ფასი:"),
                        QStringLiteral("მომსახურება ") +
                            (withService ? number(percent) : QStringLiteral("0")) + u'%',
                        QStringLiteral("სულ ფასი: ")}));
    // The empty text keeps row r + 3 blank, so the order number lands at r + 4, level with the one
    // written to column E below.
    sheet.input(cell('J', r), column(amounts + QStringList{QString(), order}));
    sheet.input(cell('E', r), column(amounts));

    // The sale is registered before any paper comes out.
    const fiscal::Result fiscal = fiscalSale(bill.grandTotal);

    // The fiscal answer is not examined here: both copies are printed whatever it says, and the
    // caller can turn it into a message with fiscalProblem.
    sheet.input(cell('C', r + 5), {{QStringLiteral("მადლობთ რომ გვეწვიეთ! ")}});
    sheet.input(cell('E', r + 4), {{order}});
    sheet.print();
    sheet.print();
    return fiscal;
}

QString fiscalProblem(const fiscal::Result& sale) {
    if (sale.ok)
        return QString();
    if (sale.status == u"oldfile")
        return QStringLiteral("ფისკალურმა პრინტერმა გაყიდვა არ მიიღო: წინა ბრძანება ჯერ არ აუღია.");
    if (sale.status == u"off")
        return QStringLiteral("ფისკალური პრინტერი არ პასუხობს: გაყიდვა არ დარეგისტრირდა.");
    return QStringLiteral("ფისკალური პრინტერის პასუხი: „%1“; გაყიდვა არ დარეგისტრირდა.")
        .arg(sale.status);
}

Cleared clearTable(db::Db& db, int tableNum, int usernum, const std::vector<int>& billedLines,
                   double percent, const std::optional<Debt>& debt) {
    // The name is checked before the transaction begins, ahead of any write.
    if (debt)
        db::requireFits(QStringLiteral("nisiebi"), QStringLiteral("FN"), debt->name,
                        QStringLiteral("კლიენტის სახელი"));
    return db::transact(db, [&](db::Transaction& tx) {
        db::Db& d = tx.db();
        // Read before the writes below, so that later steps can compare the order the table row
        // holds with the one being cleared. Without a row, busytable is left alone.
        const std::optional<orders::TableState> table = orders::lockTable(tx, tableNum);
        // The debt comes before the test of the order number, so it is inserted even when the
        // result is NoOrder. Its date is today at midnight.
        if (debt) {
            db::Query(d, QStringLiteral("INSERT INTO nisiebi (FN, whois, nisia, USERNUM, tarigi) "
                                        "VALUES (:FN, :W, :N, :U, :T)"))
                .bindText(QStringLiteral("FN"), debt->name)
                .bindText(QStringLiteral("W"), clientDebtor)
                .bind(QStringLiteral("N"), debt->amount)
                .bindText(QStringLiteral("U"), QString::number(usernum))
                .bindDateTime(QStringLiteral("T"), QDateTime(QDate::currentDate(), QTime(0, 0)))
                .exec();
        }
        if (usernum <= 0)
            return Cleared::NoOrder;

        // An empty list is skipped because "IN ()" is not valid on PostgreSQL. The USERNUM
        // condition leaves a listed line alone if it has since moved to another order.
        if (!billedLines.empty()) {
            QStringList ids;
            for (const int id : billedLines)
                ids << QString::number(id);
            db::Query(d, QStringLiteral("UPDATE Shekvetebi SET STATUSI = 100, momsaxureoba = :MOM "
                                        "WHERE USERNUM = :U AND ID IN (%1)")
                             .arg(ids.join(u',')))
                .bind(QStringLiteral("MOM"), percent)
                .bind(QStringLiteral("U"), usernum)
                .exec();
        }
        db::Query open(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi "
                                         "WHERE USERNUM = :U AND STATUSI <> 100"));
        open.bind(QStringLiteral("U"), usernum).exec();
        if (open.integer(0) > 0) {
            // Lines added since the bill become the table's next order, so that its own bill
            // shows them alone.
            const int next = orders::allocateOrderNumber(tx);
            db::Query(d, QStringLiteral("UPDATE Shekvetebi SET USERNUM = :N "
                                        "WHERE USERNUM = :U AND STATUSI <> 100"))
                .bind(QStringLiteral("N"), next)
                .bind(QStringLiteral("U"), usernum)
                .exec();
            // The table row follows to the new number only if it still names the order being
            // cleared; one that already holds another order keeps it.
            if (table && table->usernum == usernum)
                db::Query(d, QStringLiteral("UPDATE busytable SET USERNUM = :N WHERE ID = :ID"))
                    .bind(QStringLiteral("N"), next)
                    .bind(QStringLiteral("ID"), table->id)
                    .exec();
            return Cleared::NewLinesStay;
        }

        // The row is freed only while it still holds this order. A table past the number of
        // tables (kept while it was busy after the count went down) goes instead.
        if (table && table->usernum == usernum)
            db::Query(d, orders::pastTableCount(tx, tableNum)
                             ? QStringLiteral("DELETE FROM busytable WHERE ID = :ID")
                             : QStringLiteral("UPDATE busytable SET Busy = 0, USERNUM = -1, "
                                              "GadaxdiliTanxa = 0 WHERE ID = :ID"))
                .bind(QStringLiteral("ID"), table->id)
                .exec();
        // Also returned when the table row was missing or held another order; the billed lines are
        // closed all the same.
        return Cleared::Freed;
    });
}

Cleared clearBilled(db::Db& db, int tableNum, int usernum, double total, std::optional<Bill> billed,
                    double percent, bool withService,
                    const std::optional<Consignment>& consignment) {
    // Without a bill read for the sheet (no template, no office), the order is read here.
    if (!billed)
        billed = readBill(db, tableNum, percent, withService);
    // The bill's order, its lines and its amount are what clearing closes and what the
    // client owes, even when a device added lines while the consignment dialog was open.
    if (!billed->lines.empty())
        usernum = billed->usernum;
    std::optional<Debt> debt;
    if (consignment) {
        // With 100 owed and 10 percent, the debt is 110 if the consignment includes service and
        // 100 if not. That choice is the consignment's own, apart from the withService parameter,
        // which sets the percentage stored on the lines.
        const double owed = billed->lines.empty() ? total : billed->total;
        debt = Debt{consignment->name,
                    consignment->withService ? calc::orderTotal(owed, percent) : owed};
    }
    return clearTable(db, tableNum, usernum, billed->lineIds, withService ? percent : 0, debt);
}

} // namespace velmora::billing
