#include "salestab.h"

namespace velmora::desktop {

SalesTab::SalesTab(QWidget* parent) : QWidget(parent) {}

void SalesTab::setLists(const QStringList&, const QStringList&) {}
void SalesTab::enter() {}
void SalesTab::search() {}
void SalesTab::exportGrid() {}
void SalesTab::dishTyped(const QString&) {}
void SalesTab::setColumnWidths() {}

} // namespace velmora::desktop
