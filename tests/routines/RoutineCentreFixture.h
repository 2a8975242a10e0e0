#pragma once

// What the routine centre's tests share: a centre over a temporary support folder with its
// own settings file, the notices and the watcher as recording fakes, suggestions and a
// generated week of activity.
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "routines/ActivityEvent.h"
#include "routines/ActivityLog.h"
#include "routines/AutomationCenter.h"
#include "routines/RoutineCenter.h"
#include "routines/RoutineSuggestion.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/Dates.h"
#include "support/EventLoop.h"
#include "support/FakePermissionProbes.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ixo::test {

inline const CalendarContext auckland{QStringLiteral("Pacific/Auckland"), QStringLiteral("en_US")};

// The notices a centre posts, and the buttons of the kind `answered` pressed by hand.
struct RecordingNotices final : AutomationNotices {
    struct Post {
        QString kind, id, title, body;
        bool withButtons = false;
    };
    explicit RecordingNotices(QString answered = RoutineCenter::noticeKind)
        : answered(std::move(answered)) {}

    QString answered;
    QMap<QString, QList<Button>> kinds;
    QMap<QString, Handler> handlers;
    int registrations = 0;
    QList<Post> posts;
    QStringList permissions;

    void registerKind(const QString& kind, const QList<Button>& buttons, Handler handler) override {
        ++registrations;
        kinds.insert(kind, buttons);
        handlers.insert(kind, std::move(handler));
    }
    void post(const QString& kind, const QString& id, const QString& title, const QString& body,
              bool withButtons) override {
        posts.append({kind, id, title, body, withButtons});
    }
    void requestPermission(const QString& purpose) override { permissions.append(purpose); }
    void press(const QString& action, const std::optional<QString>& id) {
        handlers.value(answered)(action, id);
    }
};

struct RecordingWatcher final : RoutineWatching {
    bool running = false;
    int starts = 0;
    std::function<QSet<QString>()> ignored;
    std::function<void(const QString&)> needsPermission;
    void start() override {
        if (!running) ++starts;
        running = true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    void setIgnored(std::function<QSet<QString>()> given) override { ignored = std::move(given); }
    void setOnNeedsPermission(std::function<void(const QString&)> callback) override {
        needsPermission = std::move(callback);
    }
};

// A new suggestion seen `occurrences` times of `seconds` each.
inline RoutineSuggestion
suggestion(const QString& id, const QString& name, qint64 occurrences = 4, qint64 seconds = 120,
           RoutineSuggestion::Status status = RoutineSuggestion::Status::New) {
    RoutineSuggestion made;
    made.id = id;
    made.name = name;
    made.summary = QStringLiteral("You do ") + name + QStringLiteral(" a lot.");
    made.request = QStringLiteral("Do ") + name;
    made.apps = {QStringLiteral("Firefox")};
    made.occurrences = occurrences;
    made.days = 3;
    made.typicalSeconds = seconds;
    made.foundAt = utc("2026-03-01T08:00:00Z");
    made.lastSeen = utc("2026-03-01T10:00:00Z");
    made.features = {QStringLiteral("click:") + name.toLower(), QStringLiteral("app:firefox")};
    made.example = {
        RoutineStep{ActivityEvent::Kind::App, QStringLiteral("Opened Firefox"), 0},
        RoutineStep{ActivityEvent::Kind::Click,
                    QStringLiteral("Clicked button \u201C") + name + QStringLiteral("\u201D"), 30}};
    made.status = status;
    return made;
}

// Features of a suggestion that holds the first `kept` of `shared` (in sorted order) and
// `extra` of its own: a Jaccard similarity of kept / (shared.size() + extra) with `shared`.
inline QStringList sharing(const QSet<QString>& shared, int kept, int extra) {
    QStringList all(shared.begin(), shared.end());
    std::sort(all.begin(), all.end());
    QStringList features = all.mid(0, kept);
    for (int i = 0; i < extra; ++i)
        features << QStringLiteral("click:elsewhere|button|other %1").arg(QChar(u'a' + i));
    return features;
}

class RoutineCentreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("log")));
        settings = std::make_unique<Settings>(
            std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat));
    }

    QString support() const { return folder.filePath(QStringLiteral("support")); }
    QString settingsPath() const { return folder.filePath(QStringLiteral("Ixo.conf")); }
    QString filePath() const { return QDir(support()).filePath(RoutineCenter::relativePath); }

    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(filePath()).absolutePath());
        QFile out(filePath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    void writeFile(const QList<RoutineSuggestion>& list) {
        writeFile(RoutineSuggestion::toFile(list));
    }
    QByteArray fileBytes() const {
        QFile in(filePath());
        if (!in.open(QIODevice::ReadOnly)) return {};
        return in.readAll();
    }
    // The files beside the suggestions file that hold a damaged one.
    QStringList keptAside() const {
        return QDir(QFileInfo(filePath()).absolutePath())
            .entryList({QStringLiteral("suggestions.json.damaged-*")}, QDir::Files);
    }

    RoutineCenter::Parts parts() {
        RoutineCenter::Parts made;
        made.support = support();
        made.settings = settings.get();
        made.notices = &notices;
        made.calendar = [] { return auckland; };
        made.makeWatcher = [this]() -> std::unique_ptr<RoutineWatching> {
            auto watching = std::make_unique<RecordingWatcher>();
            watcher = watching.get();
            return watching;
        };
        return made;
    }
    RoutineCenter& make() {
        centre = std::make_unique<RoutineCenter>(parts());
        return *centre;
    }

    test::LogFolder folder;
    VirtualClock clock{utc("2026-03-02T09:00:00Z")};
    std::unique_ptr<Settings> settings;
    RecordingNotices notices;
    RecordingWatcher* watcher = nullptr;
    std::unique_ptr<RoutineCenter> centre;
};

// The same with every permission granted, as the probes report them.
class RoutineCentreGrantedTest : public RoutineCentreTest {
protected:
    void SetUp() override {
        RoutineCentreTest::SetUp();
        probes->set(true, true, true, true);
        permissions = std::make_unique<Permissions>(probes);
        ASSERT_TRUE(waitUntil([&] { return permissions->hasRefreshed(); }));
    }

    std::shared_ptr<FakePermissionProbes> probes = std::make_shared<FakePermissionProbes>();
    std::unique_ptr<Permissions> permissions;
};

// A centre over an activity log in the temporary folder, with no account: signed out, so an
// analysis describes nothing and only updates the suggestions its tasks match.
class RoutineCentreOnLogTest : public RoutineCentreTest {
protected:
    void SetUp() override {
        RoutineCentreTest::SetUp();
        log = std::make_shared<ActivityLog>(folder.filePath(QStringLiteral("activity")),
                                            [] { return auckland; });
        settings->setNoticeRoutines(true);
    }

    RoutineCenter& makeOnLog() {
        RoutineCenter::Parts given = parts();
        given.log = log;
        centre = std::make_unique<RoutineCenter>(std::move(given));
        return *centre;
    }

    void record(const std::vector<ActivityEvent>& events) {
        for (const ActivityEvent& event : events)
            log->append(event);
    }

    // The tasks of the last week in the finder's order, as the analysis (3 times on 2 days) or
    // the routines page (2 on 1) asks for them.
    std::vector<RoutineFinder::Candidate> found(int occurrences, int days) {
        const QDateTime since =
            Clock::now().addSecs(-static_cast<qint64>(RoutineCenter::weekSeconds));
        return RoutineFinder::candidates(log->events(since), occurrences, days, auckland);
    }

    // Runs one analysis to its end.
    void analyze() {
        QCoro::Task<void> run = centre->analyze();
        Q_UNUSED(run);
        ASSERT_TRUE(waitUntil([&] { return !centre->analyzing(); }));
    }

    // Mines the patterns anew and waits until they are published.
    void refreshPatterns() {
        int published = 0;
        const QMetaObject::Connection counting =
            QObject::connect(centre.get(), &RoutineCenter::stateChanged, [&] { ++published; });
        centre->refreshPatterns();
        EXPECT_TRUE(waitUntil([&] { return published > 0; }));
        QObject::disconnect(counting);
    }

    std::shared_ptr<ActivityLog> log;
};

} // namespace ixo::test
