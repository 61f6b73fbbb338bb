#pragma once

#include <QWidget>

namespace velmora::desktop {

// "წაშლები" of the reports: the log of deleted and changed order lines.
class DeletionsTab : public QWidget {
    Q_OBJECT

public:
    explicit DeletionsTab(QWidget* parent = nullptr);

    // The tab was shown: boxes emptied, table list read again, yesterday to tomorrow.
    void prepare() {}
};

} // namespace velmora::desktop
