#include "deletionstab.h"

namespace velmora::desktop {

DeletionsTab::DeletionsTab(QWidget* parent) : QWidget(parent) {}

} // namespace velmora::desktop
