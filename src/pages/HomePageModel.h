#pragma once

#include "base/Clock.h"
#include "routines/CalendarContext.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>

namespace ixo {

class ActivityListModel;
class AutomationCenter;
class FileMemoryStore;
class FileWorkflowStore;
class HomeRoutinesCardModel;
class Permissions;
class RoutineCenter;
class Settings;
class UpNextCardModel;

// The home page: the greeting and three figures (conversations, workflows, facts) on one line
// when they fit the page's width and on two otherwise, the four first steps while any is undone,
// the card that says how to start talking, and the cards it holds (up next, routines, recent
// activity). It keeps nothing of its own: every text is derived from the settings, the memory,
// the grants and the stores as they publish, and every button hands its work to a store or to a
// callback of the window. Main thread only; everything in Parts must outlive the model.
class HomePageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
    // [{icon, text}] for the three figures.
    Q_PROPERTY(QVariantList stats READ statList NOTIFY changed)
    // [{id, title, detail, icon, done, button, kind}] for the first steps.
    Q_PROPERTY(QVariantList setupItems READ setupItemList NOTIFY changed)
    Q_PROPERTY(bool setupShown READ setupShown NOTIFY changed)
    Q_PROPERTY(QString setupProgress READ setupProgress NOTIFY changed)
    // The hero card's headline as styled text: the trigger's label, ", then ", and "just say
    // it." in italics.
    Q_PROPERTY(QString heroHeadline READ heroHeadline NOTIFY changed)
    // The page's width, given by the view; the header is laid out for it.
    Q_PROPERTY(
        qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY headerChanged)
    Q_PROPERTY(bool headerOnOneLine READ headerOnOneLine NOTIFY headerChanged)
    // The cards the page holds; none when the window has no automations or routine centre.
    Q_PROPERTY(QObject* upNext READ upNextObject CONSTANT)
    Q_PROPERTY(QObject* routinesCard READ routinesCardObject CONSTANT)
    Q_PROPERTY(QObject* activity READ activityObject CONSTANT)

public:
    struct Parts {
        // Required: the user's name and trigger, the conversations and facts, the grants.
        Settings* settings = nullptr;
        FileMemoryStore* memory = nullptr;
        Permissions* permissions = nullptr;
        // Optional: none counts no workflows, shows no up-next or routines card.
        FileWorkflowStore* workflows = nullptr;
        AutomationCenter* automations = nullptr;
        RoutineCenter* routines = nullptr;
        std::function<void()> onTalk;
        std::function<void()> onTeach;
        std::function<void()> onOpenWorkflows;
        std::function<void()> onOpenAutomations;
        // The locale of the counts, dates and times, and the zone the days are reckoned in.
        CalendarContext calendar;
    };

    // One first step of setting up.
    struct SetupItem {
        QString id; // "mic", "ax", "screen", "talk"
        QString title;
        QString detail;
        QString icon;
        bool done = false;
        QString button;
        bool operator==(const SetupItem&) const = default;
    };

    explicit HomePageModel(Parts parts, const Clock& clock = Clock::instance(),
                           QObject* parent = nullptr);
    ~HomePageModel() override;

    QString greeting() const;
    // "Welcome back" once there are conversations, else "Welcome to Ixo"; then ", " and the
    // name with its blank ends trimmed, when anything is left of it. A line break inside the
    // name reads as a space, so the greeting stays on one line.
    static QString greetingFor(const QString& userName, bool hasConversations);
    // `n` in the locale's digits with its grouping, a space, the noun, and "s" unless n is 1.
    static QString count(qint64 n, const QString& noun, const QLocale& locale);

    struct Stat {
        QString icon;
        QString text;
    };
    QList<Stat> stats() const;
    QVariantList statList() const;

    QList<SetupItem> setupItems() const;
    QVariantList setupItemList() const;
    // While any step is undone.
    bool setupShown() const;
    // "1 of 4 done".
    QString setupProgress() const;
    QString heroHeadline() const;

    qreal availableWidth() const { return width; }
    void setAvailableWidth(qreal width);
    // Whether the greeting and the figures side by side (the greeting, at least 12 of space
    // and the figures, 16 apart) fit the available width.
    bool headerOnOneLine() const;
    // The measured widths of the one-line header's parts and of the whole.
    qreal greetingWidth() const;
    qreal statsWidth() const;
    qreal oneLineWidth() const;

    UpNextCardModel* upNext() const { return upNextCard; }
    HomeRoutinesCardModel* routinesCard() const { return routineCard; }
    ActivityListModel* activity() const { return activityList; }
    QObject* upNextObject() const;
    QObject* routinesCardObject() const;
    QObject* activityObject() const;

    // The button of a first step: the grant's request, or a conversation for "talk".
    Q_INVOKABLE void runSetup(const QString& id);
    Q_INVOKABLE void talk();
    Q_INVOKABLE void teach();
    Q_INVOKABLE void openWorkflows();
    Q_INVOKABLE void openAutomations();

Q_SIGNALS:
    void changed();
    void headerChanged();

private:
    void republish();

    Parts parts;
    QLocale locale;
    qreal width = 0;
    UpNextCardModel* upNextCard = nullptr;
    HomeRoutinesCardModel* routineCard = nullptr;
    ActivityListModel* activityList = nullptr;
};

} // namespace ixo
