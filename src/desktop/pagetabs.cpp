/*
 * Builds one checkable button for each page of a tab widget, wraps the buttons into rows and keeps
 * the checked one in step with the current page. A click goes to the tab widget, whose
 * currentChanged signal comes back to showCurrent. The same walk over the buttons counts the rows
 * and places them, so the reported height and the real placement agree. The buttons are made once,
 * in the constructor, so the pages must be in the tab widget before.
 */
#include "pagetabs.h"

#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace velmora::desktop {

PageTabs::PageTabs(QTabWidget* pages, QWidget* parent) : QWidget(parent), pages_(pages) {
    setObjectName(QStringLiteral("pageTabs"));
    pages_->tabBar()->hide();
    for (int i = 0; i < pages_->count(); ++i) {
        auto* tab = new QPushButton(pages_->tabText(i), this);
        tab->setObjectName(QStringLiteral("pageTab%1").arg(i));
        tab->setProperty("pageTab", true);
        tab->setCheckable(true);
        tab->setAutoDefault(false);
        tab->setFocusPolicy(Qt::TabFocus);
        tab->setFont(pages_->tabBar()->font());
        connect(tab, &QPushButton::clicked, this, [this, i] {
            if (pages_->currentIndex() != i)
                pages_->setCurrentIndex(i);
            // A click toggles a checkable button by itself, so a click on the current page's tab
            // would uncheck it. No currentChanged follows in that case; this call checks it again.
            showCurrent();
        });
        tabs_.push_back(tab);
    }
    connect(pages_, &QTabWidget::currentChanged, this, &PageTabs::showCurrent);
    showCurrent();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PageTabs::showCurrent() {
    for (int i = 0; i < int(tabs_.size()); ++i)
        tabs_[std::size_t(i)]->setChecked(i == pages_->currentIndex());
}

int PageTabs::rowHeight() const {
    int h = 0;
    for (QPushButton* t : tabs_)
        h = std::max(h, t->sizeHint().height());
    return h;
}

int PageTabs::layOut(int width, bool move) const {
    const int height = rowHeight();
    int rows = tabs_.empty() ? 0 : 1;
    int x = 0;
    for (QPushButton* t : tabs_) {
        const int w = t->sizeHint().width();
        // With x > 0 a tab wider than the whole width stays on the row it starts instead of
        // leaving an empty one behind. Three tabs of 80 in a width of 200: the third would end at
        // 240, so it opens row 2 at x = 0.
        if (x > 0 && x + w > width) {
            ++rows;
            x = 0;
        }
        if (move)
            t->setGeometry(x, (rows - 1) * height, w, height);
        x += w;
    }
    return rows;
}

int PageTabs::rowsFor(int width) const {
    return layOut(width, false);
}

int PageTabs::heightForWidth(int width) const {
    return rowsFor(width) * rowHeight();
}

QSize PageTabs::sizeHint() const {
    int w = 0;
    for (QPushButton* t : tabs_)
        w += t->sizeHint().width();
    return {w, rowHeight()};
}

QSize PageTabs::minimumSizeHint() const {
    int w = 0;
    for (QPushButton* t : tabs_)
        w = std::max(w, t->sizeHint().width());
    return {w, heightForWidth(w)};
}

void PageTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut(width(), true);
    // As many rows as this width needs.
    const int needed = heightForWidth(width());
    // A new height brings another resize event. The rows depend on the width alone, so that event
    // finds the height right and the chain ends.
    if (height() != needed)
        setFixedHeight(needed);
}

} // namespace velmora::desktop
