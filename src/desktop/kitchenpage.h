#pragma once

#include "db/changes.h"
#include "kitchen.h"

#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace velmora::desktop {

// "პოვარი": a cook's queue on the left, his work list on the right. It reloads on every
// 31st tick of the main window's timer, and at once on a tick where the database has
// changed while the page is shown.
class KitchenPage : public QWidget {
    Q_OBJECT

public:
    explicit KitchenPage(QWidget* parent = nullptr);

    // Start-up: the distinct cooks.
    void fillCooks();
    // Follows the database for changes made anywhere, through the main window's watch.
    void setChangeWatch(db::ChangeWatch& watch) { changes_.emplace(watch); }
    // The page became current: both lists reload with the filters they hold, and the next
    // tick reloads again.
    void enter();
    // The page is no longer current.
    void leave() { current_ = false; }

    // One tick of the timer: the countdown on the Refresh button and, when due, the reload.
    void tick();
    // The Refresh button: columns shared out, a reload on the next tick.
    void refresh();
    int counter() const { return counter_; }

private:
    void cookChanged();
    // Reloads both lists with the filters in the boxes, or with those they hold.
    void reloadFromBoxes();
    void reloadHeld();
    void takeLine(int row);
    void workListClicked(int row, int column);

    QComboBox* cook_;
    QComboBox* queueType_;
    QComboBox* workType_;
    QPushButton* refreshButton_;
    QSplitter* splitter_;
    QTableWidget* queue_;
    QTableWidget* work_;
    std::optional<db::ChangeWatch::Reader> changes_;

    int counter_ = 0;
    bool reloading_ = false;
    bool errorShown_ = false;
    bool current_ = false;
    QString cookHeld_; // the filters of the last reload
    QString queueTypeHeld_ = QStringLiteral("%");
    QString workTypeHeld_ = QStringLiteral("%");
    std::vector<kitchen::KitchenLine> queueRows_;
    std::vector<kitchen::KitchenLine> workRows_;
};

} // namespace velmora::desktop
