#pragma once

#include <QWidget>
#include <vector>

class QPushButton;
class QTabWidget;

namespace velmora::desktop {

// The page tabs of a page control, wrapped into as many rows as the width needs instead of
// scrolling. The page control's own tab bar is hidden; a click on a tab selects its page as
// a click on the page control's tab would.
class PageTabs : public QWidget {
    Q_OBJECT

public:
    PageTabs(QTabWidget* pages, QWidget* parent);

    // Marks the tab of the page control's current page (after a change made with the page
    // control's signals blocked).
    void showCurrent();

    // The rows the tabs take at a width.
    int rowsFor(int width) const;
    QPushButton* tab(int index) const { return tabs_[std::size_t(index)]; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the tabs for a width; returns the number of rows.
    int layOut(int width, bool move) const;
    int rowHeight() const;

    QTabWidget* pages_;
    std::vector<QPushButton*> tabs_;
};

} // namespace velmora::desktop
