#pragma once

#include "db/changes.h"
#include "orders.h"

#include <QLabel>
#include <QWidget>
#include <optional>
#include <vector>

class QPushButton;
class QScrollArea;

namespace velmora::desktop {

// One table's picture on the floor; a click opens the table.
class TablePicture : public QLabel {
    Q_OBJECT

public:
    TablePicture(int number, QWidget* parent);
    int number() const { return number_; }

Q_SIGNALS:
    void clicked(int number);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int number_;
};

// The restaurant's floor: one picture per table, free or busy, laid out in rows.
class TableMap : public QWidget {
    Q_OBJECT

public:
    explicit TableMap(QWidget* parent = nullptr);

    // Start-up, and after the settings were saved: every table of the settings gets its row,
    // and the floor gets a picture for each (those past a smaller count go, but for busy ones).
    void createTables();
    // Places the pictures by the width of the floor and shows each table's state. The floor
    // follows the count as the database has it now, and shows the busy tables past it until
    // they are cleared.
    void refresh();
    // Follows the database through the main window's watch.
    void setChangeWatch(db::ChangeWatch& watch) { changes_.emplace(watch); }
    // Refreshes the floor, quietly, when the database changed since the map last looked. A
    // map that is not on screen leaves the news unread until it is shown again.
    void followChanges();
    // After a close was requested the refresh does nothing.
    void stopRefreshing() { refreshing_ = false; }
    // The last table opened, shown at the top.
    void setLastOpened(int table);

    int pictureCount() const { return int(pictures_.size()); }
    // The picture of table `number`; none when the floor does not show that table.
    TablePicture* picture(int number) const;

Q_SIGNALS:
    void tableClicked(int number);

private:
    void connectPicture(TablePicture* p);
    // Makes the pictures those of the floor's tables, in number order, and places them.
    void showTables(const orders::Floor& floor);
    void place();

    QScrollArea* scroll_;
    QWidget* floor_;
    QLabel* lastOpened_;
    QPushButton* refreshButton_;
    std::vector<TablePicture*> pictures_; // in table-number order
    std::vector<TablePicture*> retired_;  // hidden, deleted once no click is under way
    int opening_ = 0;                     // clicks whose table is being opened
    std::optional<db::ChangeWatch::Reader> changes_;
    bool refreshing_ = true;
};

} // namespace velmora::desktop
