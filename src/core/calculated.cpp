/*
 * Multiplies quantities by prices and adds service charges, leaving decimal rounding to the
 * numbers helpers.
 */
#include "calculated.h"

#include "numbers.h"

namespace velmora::calc {

double lineValue(double quantity, double unitPrice) {
    // Not rounded, so makeBill can sum exact values.
    return quantity * unitPrice;
}

double salesLineValue(double quantity, double unitPrice, double servicePercent) {
    return numbers::plusPercent(numbers::curProduct(quantity, unitPrice), servicePercent);
}

double orderTotal(double sum, double servicePercent) {
    return numbers::curPlusPercent(sum, servicePercent);
}

} // namespace velmora::calc
