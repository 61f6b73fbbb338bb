#pragma once

// Derived values shown beside stored rows: line values, totals with the service charge.
// Each is written once here and used by the windows, the reports and the service alike.
namespace velmora::calc {

// Quantity × unit price: an order line without service charge, the cost value of a line,
// the stock and receipt values (cost or selling price × quantity).
double lineValue(double quantity, double unitPrice);

// A closed sales line with its own service percent: C + C / 100 × percent, where
// C = cur(quantity × price). Quantity 3 at 2.5 with 10 % is 8.25.
double salesLineValue(double quantity, double unitPrice, double servicePercent);

// An order total with the settings' service percent: cur(sum / 100 × percent + sum).
double orderTotal(double sumWithoutService, double servicePercent);

} // namespace velmora::calc
