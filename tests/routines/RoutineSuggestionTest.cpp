// The suggestions the routine centre keeps: the frequency text, the waiting and passed lists,
// the changes by id, expiry after three weeks and the file, read strictly and never lost.
#include "routines/RoutineCentreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ixo;
using namespace ixo::test;
using Status = RoutineSuggestion::Status;

namespace {

QStringList ids(const QList<RoutineSuggestion>& list) {
    QStringList found;
    for (const RoutineSuggestion& s : list)
        found << s.id;
    return found;
}

// The suggestions file as JSON objects, for editing into bad or foreign forms.
QJsonArray objects(const QList<RoutineSuggestion>& list) {
    return RoutineSuggestion::toJson(list);
}

QByteArray bytesOf(const QJsonArray& array) {
    return QJsonDocument(array).toJson();
}

} // namespace

TEST(RoutineSuggestionRecordTest, FrequencyRoundsHalvesUpAndNeverSaysZeroMinutes) {
    struct Case {
        qint64 seconds;
        const char* text;
    };
    for (const Case& c : {Case{20, "5 times in 3 days \u00B7 about 1 min each"},
                          Case{29, "5 times in 3 days \u00B7 about 1 min each"},
                          Case{89, "5 times in 3 days \u00B7 about 1 min each"},
                          Case{90, "5 times in 3 days \u00B7 about 2 min each"},
                          Case{150, "5 times in 3 days \u00B7 about 3 min each"}}) {
        RoutineSuggestion s =
            suggestion(QStringLiteral("0000000a"), QStringLiteral("x"), 5, c.seconds);
        s.days = 3;
        EXPECT_EQ(s.frequency(), QString::fromUtf8(c.text)) << c.seconds;
    }
}

TEST(RoutineSuggestionRecordTest, OnlyEightLowerCaseHexDigitsAreSafeIds) {
    for (const char* good : {"0a1b2c3d", "ffffffff"})
        EXPECT_TRUE(RoutineSuggestion::isSafeId(QString::fromLatin1(good))) << good;
    for (const char* bad :
         {"", "0A1B2C3D", "0a1b2c3", "0a1b2c3d4", "../../x", "0a1b2c3d\n", "0a1b/c3d", "routine"})
        EXPECT_FALSE(RoutineSuggestion::isSafeId(QString::fromLatin1(bad))) << bad;
}

TEST_F(RoutineCentreTest, WaitingIsNewAndAwakeBiggestSavingFirstAndPassedIsLatestSeenFirst) {
    const QDateTime now = Clock::now();
    RoutineSuggestion equalA = suggestion("0000000a", "four at 300", 4, 300);
    RoutineSuggestion equalB = suggestion("0000000b", "six at 200", 6, 200);
    RoutineSuggestion bigger = suggestion("0000000c", "bigger", 10, 300);
    RoutineSuggestion justAwake = suggestion("0000000d", "just awake", 1, 10);
    justAwake.snoozedUntil = now.addSecs(-1);
    RoutineSuggestion asleep = suggestion("0000000e", "asleep", 50, 300);
    asleep.snoozedUntil = now.addSecs(60);
    RoutineSuggestion dismissed = suggestion("0000000f", "dismissed", 50, 300, Status::Dismissed);
    dismissed.lastSeen = now.addDays(-3);
    RoutineSuggestion skipped = suggestion("00000010", "skipped", 50, 300, Status::Skipped);
    skipped.lastSeen = now.addDays(-1);
    RoutineSuggestion adopted = suggestion("00000011", "adopted", 50, 300, Status::Adopted);
    writeFile({equalA, equalB, bigger, justAwake, asleep, dismissed, skipped, adopted});

    RoutineCenter& c = make();
    EXPECT_EQ(ids(c.waiting()), QStringList({"0000000c", "0000000a", "0000000b", "0000000d"}));
    EXPECT_EQ(ids(c.passed()), QStringList({"00000010", "0000000f"}));
}

TEST_F(RoutineCentreTest, ChangesByIdTouchTheFirstMatchAndAnUnknownIdWritesNothing) {
    RoutineSuggestion skipped = suggestion("0000000a", "skipped", 4, 60, Status::Skipped);
    skipped.snoozedUntil = Clock::now().addDays(3);
    writeFile({skipped, suggestion("0000000b", "new")});
    const QByteArray before = fileBytes();
    RoutineCenter& c = make();

    c.snooze(QStringLiteral("nobody"));
    c.dismiss(QStringLiteral("nobody"));
    EXPECT_EQ(fileBytes(), before);

    // Brought back, it is waiting at once: its snooze went with it.
    c.suggestAgain(QStringLiteral("0000000a"));
    EXPECT_TRUE(ids(c.waiting()).contains(QStringLiteral("0000000a")));

    c.snooze(QStringLiteral("0000000b"));
    EXPECT_EQ(c.suggestions()[1].snoozedUntil, Clock::now().addSecs(604800));
    EXPECT_EQ(c.suggestions()[1].status, Status::New);
    c.dismiss(QStringLiteral("0000000b"));
    EXPECT_EQ(c.suggestions()[1].status, Status::Dismissed);

    // What the next launch reads.
    RoutineCenter again(parts());
    EXPECT_EQ(again.suggestions(), c.suggestions());
}

TEST_F(RoutineCentreTest, NewSuggestionsExpireAfterThreeWeeksAndOneSecondOnTheTick) {
    const QDateTime now = Clock::now();
    // The first tick comes 90 s after start: the ages are counted from then.
    const QDateTime tick = now.addSecs(90);
    RoutineSuggestion old = suggestion("0000000a", "old");
    old.lastSeen = tick.addSecs(-(21 * 86400 + 1));
    old.snoozedUntil = tick.addDays(2);
    RoutineSuggestion recent = suggestion("0000000b", "recent");
    recent.lastSeen = tick.addDays(-20);
    RoutineSuggestion dismissed = suggestion("0000000c", "dismissed", 4, 60, Status::Dismissed);
    dismissed.lastSeen = tick.addDays(-40);
    RoutineSuggestion adopted = suggestion("0000000d", "adopted", 4, 60, Status::Adopted);
    adopted.lastSeen = tick.addDays(-40);
    writeFile({old, recent, dismissed, adopted});
    settings->setNoticeRoutines(true);
    // Analysed an hour ago: the tick starts none.
    settings->setStoredValue(RoutineCenter::lastAnalysisKey, now.addSecs(-3600));

    RoutineCenter& c = make();
    c.start();
    clock.advance(std::chrono::seconds(90));

    ASSERT_EQ(c.suggestions().size(), 4);
    EXPECT_EQ(c.suggestions()[0].status, Status::Skipped);
    EXPECT_EQ(c.suggestions()[0].reason, RoutineCenter::expiredReason);
    EXPECT_EQ(c.suggestions()[1].status, Status::New);
    EXPECT_EQ(c.suggestions()[2].status, Status::Dismissed);
    EXPECT_EQ(c.suggestions()[3].status, Status::Adopted);
    EXPECT_FALSE(c.analyzing());

    // A tick that expires nothing leaves the file as it is.
    const QByteArray after = fileBytes();
    clock.advance(std::chrono::seconds(1800));
    EXPECT_EQ(fileBytes(), after);
}

TEST_F(RoutineCentreTest, TheFileIsWrittenSortedWithEscapedSlashesAndReadBackTheSame) {
    RoutineSuggestion full = suggestion("0000000a", "Report / export");
    full.workflowID = QStringLiteral("report-1a2b");
    full.snoozedUntil = utc("2026-03-05T07:00:00Z");
    full.offeredAt = utc("2026-03-02T08:59:59Z");
    full.reason = QStringLiteral("Same steps every morning.");
    writeFile({full, suggestion("0000000b", "bare")});
    RoutineCenter loaded(parts());
    ASSERT_EQ(loaded.suggestions().size(), 2);
    EXPECT_EQ(loaded.suggestions()[0], full);

    loaded.snooze(QStringLiteral("0000000b"));
    const QByteArray text = fileBytes();
    EXPECT_TRUE(text.contains("\"name\" : \"Report \\/ export\"")) << text.constData();
    EXPECT_LT(text.indexOf("\"apps\""), text.indexOf("\"days\""));
    EXPECT_LT(text.indexOf("\"typicalSeconds\""), text.indexOf("\"workflowID\""));
    EXPECT_TRUE(text.contains("\"offeredAt\" : \"2026-03-02T08:59:59Z\""));
}

TEST_F(RoutineCentreTest, ForeignButReadableFilesLoadAndMissingOptionalsStayMissing) {
    QJsonArray extra = objects({suggestion("0000000a", "extra")});
    QJsonObject first = extra[0].toObject();
    first.insert(QStringLiteral("colour"), QStringLiteral("teal"));
    first.insert(QStringLiteral("reason"), QJsonValue::Null);
    extra[0] = first;
    writeFile(bytesOf(extra));
    {
        RoutineCenter c(parts());
        ASSERT_EQ(c.suggestions().size(), 1);
        EXPECT_FALSE(c.suggestions()[0].reason);
        c.snooze(QStringLiteral("0000000a"));
    }
    // Written back with the missing keys still missing (and the foreign key gone).
    const QJsonArray written = QJsonDocument::fromJson(fileBytes()).array();
    const QJsonObject back = written[0].toObject();
    EXPECT_FALSE(back.contains(QStringLiteral("reason")));
    EXPECT_FALSE(back.contains(QStringLiteral("workflowID")));
    EXPECT_FALSE(back.contains(QStringLiteral("offeredAt")));
    EXPECT_FALSE(back.contains(QStringLiteral("colour")));
    EXPECT_TRUE(back.contains(QStringLiteral("snoozedUntil")));
    EXPECT_TRUE(keptAside().isEmpty());
}

TEST_F(RoutineCentreTest, AFileThatDoesNotReadIsRefusedWholeAndKeptAsideBeforeTheNextSave) {
    const QJsonObject good = suggestion("0000000a", "good").toJson();
    struct Case {
        const char* what;
        QString key;
        QJsonValue value;
    };
    const std::vector<Case> cases = {
        {"a status other than the four", "status", QStringLiteral("paused")},
        {"a fractional date", "lastSeen", QStringLiteral("2026-03-01T10:00:00.500Z")},
        {"a date with an offset", "foundAt", QStringLiteral("2026-03-01T10:00:00+01:00")},
        {"a fractional count", "occurrences", 3.5},
        {"a required key missing", "request", QJsonValue::Undefined},
        {"an optional of another type", "snoozedUntil", 17},
        {"a step without its offset", "example",
         QJsonArray{QJsonObject{{"kind", "click"}, {"text", "Clicked"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QFileInfo(filePath()).absolutePath()).removeRecursively();
        QJsonObject bad = good;
        if (c.value.isUndefined())
            bad.remove(c.key);
        else
            bad.insert(c.key, c.value);
        const QByteArray original = bytesOf(QJsonArray{good, bad});
        writeFile(original);

        RoutineCenter loaded(parts());
        EXPECT_TRUE(loaded.suggestions().isEmpty());
        // Nothing is lost: the next save keeps the unreadable file aside first.
        EXPECT_EQ(fileBytes(), original);
        loaded.deleteEverything();
        const QStringList aside = keptAside();
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QDir(QFileInfo(filePath()).absolutePath()).filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), original);
        EXPECT_EQ(fileBytes(), QByteArray("[]"));
    }
}
