#include "calculated.h"

#include "numbers.h"

namespace velmora::calc {

double lineValue(double quantity, double unitPrice) {
    return quantity * unitPrice;
}

double salesLineValue(double quantity, double unitPrice, double servicePercent) {
    const double c = numbers::cur(quantity * unitPrice);
    return c + c / 100 * servicePercent;
}

double orderTotal(double sum, double servicePercent) {
    return numbers::cur(sum / 100 * servicePercent + sum);
}

} // namespace velmora::calc
