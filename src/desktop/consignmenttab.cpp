#include "consignmenttab.h"

namespace velmora::desktop {

ConsignmentTab::ConsignmentTab(QWidget* parent) : QWidget(parent) {}

} // namespace velmora::desktop
