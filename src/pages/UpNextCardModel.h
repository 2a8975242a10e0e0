#pragma once

#include "base/Clock.h"
#include "pages/AutomationText.h"
#include "routines/CalendarContext.h"

#include <QObject>
#include <QString>

namespace ixo {

class AutomationCenter;

// The home page's card of the automation that runs next: "Up next: " and its name, when it
// runs and how many more are scheduled. It shows only while an enabled automation has a next
// run, and follows the centre as it changes. Main thread only; the centre must outlive it.
class UpNextCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)

public:
    UpNextCardModel(AutomationCenter& center, const CalendarContext& calendar,
                    const Clock& clock = Clock::instance(), QObject* parent = nullptr);

    bool shown() const;
    QString title() const;
    // "Ixo does this by itself " + when + ".", then " <n - 1> more scheduled." when n >= 2.
    QString subtitle() const;

Q_SIGNALS:
    void changed();

private:
    AutomationCenter& center;
    AutomationText words;
};

} // namespace ixo
