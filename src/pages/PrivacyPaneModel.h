#pragma once

#include "routines/CalendarContext.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

namespace ixo {

class ActivityReviewModel;
class DesktopOpener;
class FileMemoryStore;
class FileRevealer;
class IgnoredAppsModel;
class RoutineCenter;
class RoutinesPrivacyCardModel;
class Settings;

// The wording of the Data and privacy pane.
namespace PrivacyTexts {

struct Row {
    QString title;
    QString icon;
    QString subtitle;
    bool operator==(const Row&) const = default;
};

inline const QString leavingTitle = QStringLiteral("What leaves your computer");
inline const QString storedTitle = QStringLiteral("Stored on this computer");
inline const QString showButton = QStringLiteral("Show in Files");
inline const QString reportsTitle = QStringLiteral("Crash and error reports");

// The rows of what leaves the computer, in order; the Routines and the reports rows say
// whether each is on.
QList<Row> leaving(bool noticeRoutines, bool sendReports);
QString routinesSubtitle(bool noticeRoutines);
QString reportsSubtitle(bool sendReports);

// `path` with a leading home folder written "~": only when the home folder is the whole path
// or ends at one of its separators ("/home/al" never shortens "/home/alice/x"). Any other
// path, and every path when the home folder is empty or the root, comes back whole.
QString homeAbbreviated(const QString& path, const QString& home);

} // namespace PrivacyTexts

// The Data and privacy pane: what leaves the computer (the reports switch among it), the
// routines card's models, where each stored file lives with a way to show it in the file
// manager, and erasing the memory after a confirmation. The subtitles follow the settings at
// once; the pane keeps only whether the confirmation is open. Main thread only.
class PrivacyPaneModel : public QObject {
    Q_OBJECT
    // One map per row: {title, icon, subtitle}; the last row is the reports row.
    Q_PROPERTY(QVariantList leaving READ leaving NOTIFY changed)
    Q_PROPERTY(bool sendReports READ sendReports WRITE setSendReports NOTIFY changed)
    // One map per stored item: {key, title, subtitle}; "erase" is the last, with no path.
    Q_PROPERTY(QVariantList stored READ stored NOTIFY changed)
    Q_PROPERTY(bool confirmingErase READ confirmingErase NOTIFY changed)
    Q_PROPERTY(QString eraseTitle READ eraseTitle CONSTANT)
    Q_PROPERTY(QString eraseMessage READ eraseMessage CONSTANT)
    // The routines card's models; null without a routine centre.
    Q_PROPERTY(QObject* routinesCard READ routinesCard CONSTANT)
    Q_PROPERTY(QObject* ignoredApps READ ignoredApps CONSTANT)
    Q_PROPERTY(QObject* review READ review CONSTANT)

public:
    // Where the stored items live. `home` is the folder shortened to "~".
    struct Places {
        QString support;   // memory.json, ixo.log and places.json
        QString workflows; // the workflow store's folder
        QString activity;  // the routine activity log's folder
        QString home;
    };

    // `memory` and `routines` may be missing (no erase, no routines card). `opener` and
    // `revealer` must outlive the model.
    PrivacyPaneModel(FileMemoryStore* memory, RoutineCenter* routines, Settings& settings,
                     Places places, DesktopOpener& opener, FileRevealer& revealer,
                     const CalendarContext& calendar, QObject* parent = nullptr);
    ~PrivacyPaneModel() override;

    QVariantList leaving() const;
    bool sendReports() const;
    void setSendReports(bool on);
    QVariantList stored() const;
    bool confirmingErase() const { return confirming; }
    QString eraseTitle() const;
    QString eraseMessage() const;
    QObject* routinesCard() const;
    QObject* ignoredApps() const;
    QObject* review() const;

    // The path a stored row shows and reveals ("memory", "log", "workflows", "activity",
    // "places"); empty for another key.
    QString pathOf(const QString& key) const;
    // "Show in Files" on a stored row: the file or folder shown in the file manager (the
    // workflows folder opened itself). False when nothing could be shown.
    Q_INVOKABLE bool show(const QString& key);

    Q_INVOKABLE void askToErase();
    Q_INVOKABLE void cancelErase();
    // "Erase memory": empties the memory and the places and closes the confirmation.
    Q_INVOKABLE void confirmErase();

Q_SIGNALS:
    void changed();

private:
    QPointer<FileMemoryStore> memory;
    Settings& settings;
    Places places;
    FileRevealer& revealer;
    std::unique_ptr<RoutinesPrivacyCardModel> card;
    std::unique_ptr<IgnoredAppsModel> apps;
    std::unique_ptr<ActivityReviewModel> activityReview;
    bool confirming = false;
};

} // namespace ixo
