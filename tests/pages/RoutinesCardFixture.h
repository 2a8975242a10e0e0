#pragma once

// The routines card's model over a preview routine centre, as its model tests and its view
// tests build it: Tuesday 10 March 2026, 15:00 in New York on virtual time, the settings in a
// file of the test's own, a workflow store with nothing saved, and the privacy pane's callback
// counted.
#include "knowledge/FileWorkflowStore.h"
#include "pages/RoutinesCardModel.h"
#include "routines/CalendarContext.h"
#include "routines/RoutineCenter.h"
#include "routines/RoutineFinder.h"
#include "settings/Settings.h"
#include "support/Dates.h"
#include "support/NewYork.h"
#include "support/VirtualClock.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ixo::test {

// A repeated task seen this morning, `seconds` each time.
inline RoutinePattern routinePattern(const QString& id, qint64 occurrences, qint64 days,
                                     QStringList apps = {}, QStringList steps = {},
                                     qint64 seconds = 60) {
    RoutinePattern made;
    made.id = id;
    made.apps = std::move(apps);
    made.steps = std::move(steps);
    made.occurrences = occurrences;
    made.days = days;
    made.typicalSeconds = seconds;
    made.lastSeen = utc("2026-03-10T14:00:00Z");
    return made;
}

class RoutinesCardFixture : public ::testing::Test {
protected:
    RoutinesCardFixture() {
        EXPECT_TRUE(folder.isValid());
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            folder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
    }

    std::unique_ptr<RoutinesCardModel> card(RoutineCenter& routines) {
        RoutinesCardModel::Parts parts;
        parts.routines = &routines;
        parts.settings = settings.get();
        parts.store = store.get();
        parts.calendar = newYork;
        parts.onPrivacy = [this] { ++privacyOpened; };
        return std::make_unique<RoutinesCardModel>(std::move(parts), clock);
    }

    // Tuesday 10 March 2026, 15:00 EDT.
    VirtualClock clock{utc("2026-03-10T19:00:00Z")};
    QTemporaryDir folder;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<FileWorkflowStore> store = FileWorkflowStore::preview({});
    int privacyOpened = 0;
};

} // namespace ixo::test
