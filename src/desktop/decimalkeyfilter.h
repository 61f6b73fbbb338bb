#pragma once

#include <QObject>

class QLineEdit;

namespace velmora::desktop {

// The key filter of the number boxes: "." and "," become the system decimal separator;
// digits, Backspace and that separator pass; every other typed character is dropped.
// Keys that type nothing (arrows, Delete) and Enter, Tab and Escape keep their meaning.
class DecimalKeyFilter : public QObject {
    Q_OBJECT

public:
    static void install(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace velmora::desktop
