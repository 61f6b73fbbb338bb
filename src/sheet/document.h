#pragma once

// A workbook's objects in the office. Private to the layer; touched on the office thread only.

#include "session.h"

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>

namespace velmora::sheet {

struct Workbook::Document {
    css::uno::Reference<css::lang::XComponent> component;
    css::uno::Reference<css::sheet::XSpreadsheet> firstSheet;
    // Number format keys of dates and date-times, looked up on first need (-1: not yet).
    sal_Int32 dateFormat = -1;
    sal_Int32 dateTimeFormat = -1;
};

} // namespace velmora::sheet
