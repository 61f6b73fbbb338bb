#pragma once

// Reads a workbook back for the tests: what the desk writes, it never reads back itself.

#include "sheet.h"

namespace velmora::sheet {

// Each read is one call to the office, made as the workbook's own calls are (Error when the
// workbook is closed or its office was replaced).
struct ReadBack {
    // A cell's content as a value: empty → null QVariant, a number → double (QDate
    // or QDateTime when the cell is formatted as a date), text → QString, a formula → its result.
    static QVariant value(Workbook& book, const QString& cell);
    // Whether every character of the cell or range is bold.
    static bool isBold(Workbook& book, const QString& range);
    // How a cell shows its content: the number format's code ("DD.MM.YYYY") and locale
    // ("ka-GE"), and the language of its text ("ka-GE").
    struct CellLook {
        QString format;
        QString formatLocale;
        QString language;
    };
    static CellLook look(Workbook& book, const QString& cell);
    // Whether the office underlines misspelt words as the workbook is shown.
    static bool autoSpellCheck(Workbook& book);
};

} // namespace velmora::sheet
