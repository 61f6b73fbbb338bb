#pragma once

// A workbook's objects in the office. Private to the layer; touched on the office thread only.

#include "session.h"

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>

#include <QDate>

namespace velmora::sheet {

struct Workbook::Document {
    css::uno::Reference<css::lang::XComponent> component;
    css::uno::Reference<css::sheet::XSpreadsheet> firstSheet;
    // Number format keys of dates and date-times, looked up on first need (-1: not yet).
    sal_Int32 dateFormat = -1;
    sal_Int32 dateTimeFormat = -1;
};

// A range or cell of the first sheet, named as in the office ("C11:J13", "A2").
css::uno::Reference<css::table::XCellRange> range(const Workbook::Document& doc,
                                                  const QString& name);
css::uno::Reference<css::table::XCell> cell(const Workbook::Document& doc, const QString& name);

// The document's day zero, which date numbers count from.
QDate nullDate(const Workbook::Document& doc);

// Every operation runs on the office thread through this: the workbook must still be open
// and its office still the one that made it.
#define VELMORA_CHECK_OPEN()                                                                       \
    do {                                                                                           \
        if (closed_ || !document_)                                                                 \
            throw Error(message::workbookClosed);                                                  \
        if (session_->broken())                                                                    \
            throw Error(message::workbookLost);                                                    \
    } while (false)

} // namespace velmora::sheet
