#pragma once

// The real automation centre over a temporary support folder, on virtual time in New York
// (US English), for the automation pages' models and views. Runs take `runSeconds` of virtual
// time and end as `result`; a stop ends them at once.

#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "routines/AutomationCenter.h"
#include "support/Dates.h"
#include "support/LogFolder.h"
#include "support/NewYork.h"
#include "support/Schedules.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace ixo::test {

class PatientRunner final : public AutomationRunner {
public:
    PatientRunner(double seconds, Result result) : seconds(seconds), result(std::move(result)) {}
    QCoro::Task<Result> run(Automation, std::optional<Workflow>) override {
        const CancellationToken none;
        const long long steps = std::llround(seconds * 10);
        for (long long i = 0; i < steps; ++i) {
            co_await sleepFor(std::chrono::milliseconds(100), none);
            if (isCancelled())
                co_return Result{AutomationRun::Outcome::Stopped, QStringLiteral("Stopped.")};
        }
        const Result done = result;
        co_return done;
    }

private:
    double seconds;
    Result result;
};

class AutomationCentreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("log")));
    }

    QString support() const { return folder.filePath(QStringLiteral("support")); }
    QString filePath() const { return QDir(support()).filePath(AutomationFile::relativePath); }

    // The centre, having read `automations` from its file.
    AutomationCenter& make(const QList<Automation>& automations = {}) {
        if (!automations.isEmpty()) {
            QDir().mkpath(QFileInfo(filePath()).absolutePath());
            QFile out(filePath());
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QJsonDocument(Automation::listToJson(automations)).toJson());
        }
        AutomationCenter::Parts parts;
        parts.support = support();
        parts.calendar = [] { return newYork; };
        parts.screenLocked = [] { return std::optional<bool>(false); };
        parts.userIdle = [this] { return std::optional<double>(idle); };
        parts.signedIn = [] { return true; };
        centre = std::make_unique<AutomationCenter>(std::move(parts));
        centre->makeRunner = [this]() -> std::unique_ptr<AutomationRunner> {
            return std::make_unique<PatientRunner>(runSeconds, result);
        };
        return *centre;
    }

    // What the file holds now.
    QList<Automation> saved() const {
        QFile in(filePath());
        if (!in.open(QIODevice::ReadOnly)) return {};
        return Automation::listFromJson(QJsonDocument::fromJson(in.readAll()).array())
            .value_or(QList<Automation>());
    }

    // An enabled daily automation at `hour`:`minute` whose next run is `nextRun`.
    static Automation automation(const QString& id, const QString& name, int hour = 9,
                                 int minute = 0, std::optional<QDateTime> nextRun = std::nullopt) {
        Automation made = Automation::make(name, QStringLiteral("Do ") + name,
                                           schedule(AutomationSchedule::Kind::Daily, hour, minute));
        made.id = id;
        made.createdAt = utc("2026-10-01T12:00:00Z");
        made.nextRun = nextRun;
        return made;
    }

    static AutomationRun run(const QString& id, const char* started, qint64 seconds,
                             AutomationRun::Outcome outcome, const QString& summary) {
        return AutomationRun{id, utc(started), seconds, outcome, summary};
    }

    void advance(double s) { clock.advance(ixo::seconds(s)); }

    test::LogFolder folder;
    // Monday 2 November 2026, 10:00 in New York.
    VirtualClock clock{utc("2026-11-02T15:00:00Z")};
    double idle = 600;
    double runSeconds = 30;
    AutomationRunner::Result result{AutomationRun::Outcome::Done, QStringLiteral("All went well.")};
    std::unique_ptr<AutomationCenter> centre;
};

} // namespace ixo::test
