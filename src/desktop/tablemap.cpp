#include "tablemap.h"

#include "db/database.h"
#include "db/error.h"
#include "gui.h"
#include "orders.h"
#include "pictures.h"
#include "settings.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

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
    connect(first, &TablePicture::clicked, this, &TableMap::tableClicked);
    pictures_.push_back(first);
    place();
}

TablePicture* TableMap::picture(int number) const {
    if (number < 1 || number > int(pictures_.size()))
        return nullptr;
    return pictures_[std::size_t(number - 1)];
}

void TableMap::setLastOpened(int table) {
    lastOpened_->setText(QString::number(table));
}

void TableMap::createTables() {
    db::Db& db = db::threadDb();
    const int count = settings::read(db).tables;
    orders::ensureTableRows(db, count);
    // The floor follows the count when the settings change it: pictures are added, or those
    // past it removed (table 1's is there from the start and stays).
    for (int n = int(pictures_.size()) + 1; n <= count; ++n) {
        auto* p = new TablePicture(n, floor_);
        connect(p, &TablePicture::clicked, this, &TableMap::tableClicked);
        p->show();
        pictures_.push_back(p);
    }
    while (int(pictures_.size()) > std::max(count, 1)) {
        delete pictures_.back();
        pictures_.pop_back();
    }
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
    // Tables added to the count since start-up have no picture yet and are skipped.
    for (int n = 1; n <= floor.tables; ++n)
        if (TablePicture* p = picture(n)) {
            const QPixmap shown = pictures::numberedTable(floor.busy[std::size_t(n - 1)], n);
            if (p->pixmap().cacheKey() != shown.cacheKey())
                p->setPixmap(shown);
        }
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
