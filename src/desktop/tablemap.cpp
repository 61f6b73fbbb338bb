#include "tablemap.h"

#include "db/database.h"
#include "db/error.h"
#include "gui.h"
#include "orders.h"
#include "pictures.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora::desktop {

namespace {
constexpr int pictureWidth = 114;
constexpr int firstPictureHeight = 97;
constexpr int pictureHeight = 105;
} // namespace

TablePicture::TablePicture(int number, QWidget* parent) : QLabel(parent), number_(number) {
    setObjectName(QStringLiteral("img%1").arg(number));
    setToolTip(QString::number(number));
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
    resize(pictureWidth, number == 1 ? firstPictureHeight : pictureHeight);
    setPixmap(pictures::table(false));
}

void TablePicture::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked(number_);
}

TableMap::TableMap(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lastOpened_ = new QLabel(QStringLiteral("0"), this);
    lastOpened_->setObjectName(QStringLiteral("Label1"));
    lastOpened_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(lastOpened_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("ScrollBox1"));
    scroll_->setWidgetResizable(false);
    floor_ = new QWidget;
    floor_->setObjectName(QStringLiteral("floor"));
    scroll_->setWidget(floor_);
    layout->addWidget(scroll_, 1);

    refreshButton_ = new QPushButton(QStringLiteral("Refresh"), this);
    refreshButton_->setObjectName(QStringLiteral("Button2"));
    refreshButton_->setFixedHeight(43);
    layout->addWidget(refreshButton_);
    connect(refreshButton_, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { refresh(); }); });

    // Table 1's picture exists from the start, showing a black table on white until the first
    // refresh.
    auto* first = new TablePicture(1, floor_);
    first->setPixmap(pictures::startPicture());
    connectPicture(first);
    pictures_.push_back(first);
    place();
}

TablePicture* TableMap::picture(int number) const {
    const auto found =
        std::lower_bound(pictures_.begin(), pictures_.end(), number,
                         [](const TablePicture* p, int n) { return p->number() < n; });
    return found != pictures_.end() && (*found)->number() == number ? *found : nullptr;
}

void TableMap::setLastOpened(int table) {
    lastOpened_->setText(QString::number(table));
}

void TableMap::createTables() {
    db::Db& db = db::threadDb();
    // The rows made for the tables of the count change none of the floor's numbers.
    const orders::Floor floor = orders::floor(db);
    orders::ensureTableRows(db, floor.tables);
    showTables(floor);
}

void TableMap::connectPicture(TablePicture* p) {
    connect(p, &TablePicture::clicked, this, [this](int number) {
        ++opening_;
        const auto opened = qScopeGuard([this] { --opening_; });
        Q_EMIT tableClicked(number);
    });
}

void TableMap::showTables(const orders::Floor& floor) {
    // A picture that left the floor while its table was being opened (cleared past the count)
    // waits here until its click has returned.
    if (opening_ == 0) {
        qDeleteAll(retired_);
        retired_.clear();
    }
    // Tables 1 to the count (table 1's picture is there from the start and stays), then the
    // busy tables past it, which stay until they are cleared.
    std::vector<int> numbers;
    for (int n = 1; n <= std::max(floor.tables, 1); ++n)
        numbers.push_back(n);
    for (const orders::Floor::Past& t : floor.past)
        numbers.push_back(t.table);
    if (std::equal(numbers.begin(), numbers.end(), pictures_.begin(), pictures_.end(),
                   [](int n, const TablePicture* p) { return p->number() == n; }))
        return;

    const auto retire = [this](TablePicture* p) {
        p->hide();
        if (opening_ == 0)
            delete p;
        else
            retired_.push_back(p);
    };
    std::vector<TablePicture*> shown;
    shown.reserve(numbers.size());
    auto old = pictures_.begin();
    for (const int n : numbers) {
        for (; old != pictures_.end() && (*old)->number() < n; ++old)
            retire(*old);
        if (old != pictures_.end() && (*old)->number() == n) {
            shown.push_back(*old++);
            continue;
        }
        auto* p = new TablePicture(n, floor_);
        connectPicture(p);
        p->show();
        shown.push_back(p);
    }
    for (; old != pictures_.end(); ++old)
        retire(*old);
    pictures_ = std::move(shown);
    place();
}

void TableMap::place() {
    // Columns by the floor's width (at least one); rows start at 5, 105, 205 ...
    const int columns = std::max(1, scroll_->width() / pictureWidth);
    int right = 0;
    int bottom = 0;
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        const int k = int(i) + 1;
        const int c = int(i) % columns;
        const int row = (k + columns - 1) / columns;
        TablePicture* p = pictures_[i];
        p->move(c * 110 + 50, row * 100 - 95);
        right = std::max(right, p->x() + p->width());
        bottom = std::max(bottom, p->y() + p->height());
    }
    floor_->resize(right, bottom);
}

void TableMap::refresh() {
    if (!refreshing_)
        return;
    place();
    const orders::Floor floor = orders::floor(db::threadDb());
    // The count may have changed at another station, and busy tables past it come and go.
    showTables(floor);
    const auto show = [this](int n, bool busy) {
        TablePicture* p = picture(n);
        const QPixmap shown = pictures::numberedTable(busy, n);
        if (p->pixmap().cacheKey() != shown.cacheKey())
            p->setPixmap(shown);
    };
    for (int n = 1; n <= floor.tables; ++n)
        show(n, floor.busy[std::size_t(n - 1)]);
    for (const orders::Floor::Past& t : floor.past)
        show(t.table, t.busy);
}

void TableMap::followChanges() {
    if (!changes_ || !refreshing_ || !isVisible())
        return;
    // A database problem is reported by the start-up and by "Refresh", not every half second;
    // the watch reports a change again once its connection is back.
    try {
        if (changes_->changed())
            refresh();
    } catch (const Error&) {
    }
}

} // namespace velmora::desktop
