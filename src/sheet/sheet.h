#pragma once

// The spreadsheet layer: workbooks made from template files, filled, printed or shown, in one
// LibreOffice Calc process that the program starts on first need and keeps. Every call waits
// for the office at most a fixed time; the office's own types never appear here.

#include "db/error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>

namespace velmora::sheet {

// Every failure of the office: it cannot start, died, a call passed its time limit, the
// template cannot be opened, printing failed. A short Georgian message for the cashier; the
// details go to the log.
class Error : public velmora::Error {
public:
    using velmora::Error::Error;
};

struct OfficeOptions {
    // Not empty: every printed copy becomes a new PDF file in this folder instead of a print
    // job. Default: the environment variable VELMORA_PRINT_PDF.
    QString pdfFolder = qEnvironmentVariable("VELMORA_PRINT_PDF");
    std::chrono::milliseconds callTimeout{20000};
    std::chrono::milliseconds startTimeout{60000};
    // How the calling thread waits while the office works: called repeatedly with a few
    // milliseconds until the call is done. Empty: the thread sleeps. The desk passes one that
    // keeps its windows painted and drops user input.
    std::function<void(int milliseconds)> pause;
    // Folder of the office's private profiles (one per running program). Empty: "velmora/office"
    // in the user's cache folder.
    QString profileFolder;
};

class Workbook;
class Session;

// One office process per program, private profile, started on first need (or by
// startInBackground()), kept running and reused; started again when it died or hung.
class Office {
public:
    static Office& instance();

    // Takes effect for the calls that follow; a running office keeps running.
    void configure(OfficeOptions options);
    OfficeOptions options() const;
    // Starts the office unless it runs or is starting; returns at once.
    void startInBackground();
    // A new, hidden, unsaved workbook from the template (loaded as a template): the template
    // file never changes.
    std::unique_ptr<Workbook> fromTemplate(const QString& templatePath);

    // The process id of the running office, 0 when none runs (for diagnostics and tests).
    qint64 processId() const;
    // Whether the office runs visible windows (a display exists) or headless.
    bool hasDisplay() const;

    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;

    struct Impl;

private:
    Office();
    ~Office();
    std::unique_ptr<Impl> impl_;
};

// A workbook in the office. Cells are named as in the office ("A2", "C11:J13") and lie on
// the first sheet. A workbook is used from one thread at a time (the Office from any).
class Workbook {
public:
    ~Workbook(); // closes without saving, unless shown

    // The cell's text as the office shows it (a number in its format, a formula's result).
    QString text(const QString& cell);
    // Typed input: a number in the system's format (QLocale(); "." and "," both taken as the
    // decimal separator) becomes a number, "=..." a formula (formulas written with ","
    // separators get ";" outside quoted text), anything else text as it is.
    void input(const QString& cell, const QString& text);
    // The same for a whole block whose top left cell is given, in one call to the office.
    void inputBlock(const QString& topLeft, const QList<QStringList>& rows);
    // Raw values in one call: numbers as numbers, QDate/QDateTime as dates (written
    // DD.MM.YYYY and DD.MM.YYYY HH:MM, as the desk shows them), texts as text (never
    // interpreted), null or invalid as empty. The cells' text language is Georgian.
    void values(const QString& topLeft, const QList<QVariantList>& rows);
    // Bold characters in a cell or range ("C11:J13").
    void bold(const QString& range);
    // Paper for a receipt roll, which cuts where the page ends: the first sheet's page style
    // gets `widthMm` of width (an .xls template cannot keep a paper that is no standard size)
    // and the height of what is printed, and the print range (the first one, else the whole
    // sheet) ends at its last row with content. Called once the sheet is filled.
    void fitPaperToContent(double widthMm);
    // One copy of the first sheet (made the active sheet) on the default printer, or one new
    // PDF file in the PDF folder (OfficeOptions::pdfFolder).
    void print();
    // Closes without saving; later calls raise Error.
    void close();
    // Makes the workbook visible to the user and leaves it open and unsaved; it no longer
    // closes with this object. Without a display it only stays open.
    void show();

    // The PDF file the last print() wrote (PDF route only).
    QString lastPdf() const;

    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    struct Document;

private:
    friend class Office;
    friend struct ReadBack; // the tests' read-back of cells (tests/support/sheetreadback.h)
    Workbook(std::shared_ptr<Session> session, std::shared_ptr<Document> document);
    // Before every operation: the workbook must still be open and its office still the one
    // that made it (Error otherwise).
    void checkOpen() const;

    std::shared_ptr<Session> session_;
    std::shared_ptr<Document> document_;
    bool shown_ = false;
    bool closed_ = false;
    QString lastPdf_;
};

// Formula text as the office's API reads it: "," separators become ";" outside quoted text
// ("..." strings, '...' sheet names).
QString apiFormula(const QString& formula);

} // namespace velmora::sheet
