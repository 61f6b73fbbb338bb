#pragma once

// A workbook's objects in the office. Private to the layer; touched on the office thread only.

#include "session.h"

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>

#include <QDate>

namespace velmora::sheet {

// The office API's names that the layer's files use.
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

struct Workbook::Document {
    Reference<css::lang::XComponent> component;
    Reference<css::sheet::XSpreadsheet> firstSheet;
    // Number format keys of dates and date-times, looked up on first need (-1: not yet).
    sal_Int32 dateFormat = -1;
    sal_Int32 dateTimeFormat = -1;
};

// A range or cell of the first sheet, named as in the office ("C11:J13", "A2").
Reference<css::table::XCellRange> range(const Workbook::Document& doc, const QString& name);
Reference<css::table::XCell> cell(const Workbook::Document& doc, const QString& name);

// The document's day zero, which date numbers count from.
QDate nullDate(const Workbook::Document& doc);

} // namespace velmora::sheet
