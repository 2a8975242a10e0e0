// The automation records in their file: every field read back and written the same way, the
// optional fields, strict reading that refuses a damaged record (and with it the whole list),
// and a damaged file kept aside before the first save replaces it.
#include "routines/AutomationFile.h"

#include "base/AppPaths.h"
#include "base/Json.h"
#include "base/Log.h"
#include "support/Dates.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"
#include "support/WriteOutcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ixo;
using namespace ixo::test;

namespace {

using Kind = AutomationSchedule::Kind;
using Outcome = AutomationRun::Outcome;

QByteArray routinesData(const QString& name) {
    QFile file(QStringLiteral(IXO_TEST_DATA "/routines/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing test data)");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QFileDevice::Permissions modeOf(const QString& path) {
    return QFileInfo(path).permissions() &
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// What tests/data/routines/automations.json holds.
QList<Automation> goldenAutomations() {
    Automation payout;
    payout.id = QStringLiteral("3f9a0c1e");
    payout.name = QStringLiteral("Payout report to Drive");
    payout.instruction = QStringLiteral("Download last week's payout report from the bank and put "
                                        "it in the \u201CPayouts\u201D folder on Drive.");
    payout.workflowID = QStringLiteral("payout-report");
    payout.schedule.kind = Kind::Weekly;
    payout.schedule.hour = 9;
    payout.schedule.minute = 0;
    payout.schedule.weekdays = {2, 5};
    payout.schedule.dayOfMonth = 1;
    payout.enabled = true;
    payout.allowRisky = true;
    payout.waitUntilIdle = true;
    payout.createdAt = utc("2026-10-30T16:12:40Z");
    payout.nextRun = utc("2026-11-09T14:00:00Z");
    payout.runs = {
        {QStringLiteral("b71d2e04"), utc("2026-11-02T14:00:03Z"), 75, Outcome::Done,
         QStringLiteral("Done: the report is in Payouts as payouts-2026-10-26.csv.")},
        {QStringLiteral("0c4e9a77"), utc("2026-10-26T14:00:02Z"), 41, Outcome::NeedsYou,
         QStringLiteral("Waiting for you: the bank asked for a one-time code.")},
        {QStringLiteral("e58a3b10"), utc("2026-10-19T13:00:00Z"), 0, Outcome::Failed,
         QStringLiteral("Couldn't finish: the bank's site did not load.")},
    };

    Automation permit;
    permit.id = QStringLiteral("a0b1c2d3");
    permit.name = QStringLiteral("Parking permit");
    permit.instruction = QStringLiteral("Renew the parking permit.\nUse the card ending 1234.");
    permit.schedule.kind = Kind::Once;
    permit.schedule.hour = 7;
    permit.schedule.minute = 15;
    permit.schedule.date = utc("2026-12-24T05:00:00Z");
    permit.enabled = false;
    permit.createdAt = utc("2026-11-01T20:00:00Z");
    permit.runs = {
        {QStringLiteral("77aa88bb"), utc("2026-11-02T12:00:00Z"), 0, Outcome::Missed,
         QStringLiteral("Missed: the computer was asleep.")},
        {QStringLiteral("99cc00dd"), utc("2026-11-01T12:00:00Z"), 0, Outcome::Skipped,
         QStringLiteral("Skipped this time.")},
        {QStringLiteral("11ee22ff"), utc("2026-10-31T12:00:00Z"), 12, Outcome::Stopped,
         QStringLiteral("Stopped by you.")},
    };

    Automation expenses;
    expenses.id = QStringLiteral("5d6e7f80");
    expenses.name = QStringLiteral("Expenses to Grace");
    expenses.instruction = QStringLiteral("Send Grace the month's expenses.");
    expenses.schedule.kind = Kind::Monthly;
    expenses.schedule.hour = 17;
    expenses.schedule.minute = 0;
    expenses.schedule.dayOfMonth = 0;
    expenses.waitUntilIdle = false;
    expenses.createdAt = utc("2026-09-30T08:00:00Z");
    expenses.nextRun = utc("2026-11-30T22:00:00Z");
    return {payout, permit, expenses};
}

QJsonObject goldenRecord(int index) {
    return QJsonDocument::fromJson(routinesData(QStringLiteral("automations.json")))
        .array()
        .at(index)
        .toObject();
}

// `record` with the value at `path` (keys, and indexes of arrays) changed by `edit`.
QJsonObject edited(QJsonObject record, const QStringList& path,
                   const std::function<void(QJsonObject&, const QString&)>& edit) {
    if (path.size() == 1) {
        edit(record, path.first());
        return record;
    }
    const QString key = path.first();
    if (record.value(key).isArray()) {
        QJsonArray array = record.value(key).toArray();
        const int index = path.at(1).toInt();
        array[index] = edited(array.at(index).toObject(), path.mid(2), edit);
        record.insert(key, array);
    } else {
        record.insert(key, edited(record.value(key).toObject(), path.mid(1), edit));
    }
    return record;
}

QJsonObject without(const QJsonObject& record, const QStringList& path) {
    return edited(record, path, [](QJsonObject& at, const QString& key) { at.remove(key); });
}

QJsonObject with(const QJsonObject& record, const QStringList& path, const QJsonValue& value) {
    return edited(record, path,
                  [&](QJsonObject& at, const QString& key) { at.insert(key, value); });
}

class AutomationRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }
    void TearDown() override { Log::flush(); }

    QString path() const { return folder.filePath(AutomationFile::relativePath); }

    test::LogFolder folder;
    test::VirtualClock clock{utc("2026-11-02T15:00:00Z")};
};

} // namespace

TEST_F(AutomationRecordTest, TheFileReadsBackEveryFieldAndIsWrittenTheSameWay) {
    const QByteArray golden = routinesData(QStringLiteral("automations.json"));
    const QList<Automation> expected = goldenAutomations();

    const auto read = Automation::listFromJson(QJsonDocument::fromJson(golden).array());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, expected);
    EXPECT_EQ(Json::pretty(Automation::listToJson(expected)), golden);

    // Through the file: loaded, and saved again byte for byte, private.
    ASSERT_TRUE(writeBytes(path(), golden));
    AutomationFile file(folder.path());
    EXPECT_EQ(file.load(), expected);
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir(folder.path()).rmdir(QStringLiteral("Automations")));
    file.save(expected);
    ASSERT_TRUE(test::outcome(file.written()));
    EXPECT_EQ(readBytes(path()), golden);
    EXPECT_EQ(modeOf(path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(modeOf(QFileInfo(path()).absolutePath()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(AutomationFile(QString()).load().isEmpty());
}

TEST_F(AutomationRecordTest, OptionalFieldsMayBeMissingOrNullAndUnknownKeysAreIgnored) {
    const QJsonObject payout = goldenRecord(0);
    const QJsonObject permit = goldenRecord(1);
    struct Case {
        const char* what;
        QJsonObject record;
        std::function<void(Automation&)> expect;
    };
    const std::vector<Case> cases = {
        {"no next run", without(payout, {QStringLiteral("nextRun")}),
         [](Automation& a) { a.nextRun.reset(); }},
        {"a null next run", with(payout, {QStringLiteral("nextRun")}, QJsonValue::Null),
         [](Automation& a) { a.nextRun.reset(); }},
        {"no workflow", without(payout, {QStringLiteral("workflowID")}),
         [](Automation& a) { a.workflowID.reset(); }},
        {"a null workflow", with(payout, {QStringLiteral("workflowID")}, QJsonValue::Null),
         [](Automation& a) { a.workflowID.reset(); }},
        {"an empty workflow", with(payout, {QStringLiteral("workflowID")}, QString()),
         [](Automation& a) { a.workflowID = QString(); }},
        {"keys of a later version", with(payout, {QStringLiteral("color")}, QStringLiteral("red")),
         [](Automation&) {}},
    };
    const QList<Automation> golden = goldenAutomations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Automation expected = golden.at(0);
        c.expect(expected);
        EXPECT_EQ(Automation::fromJson(c.record), expected);
    }

    Automation dateless = golden.at(1);
    dateless.schedule.date.reset();
    EXPECT_EQ(
        Automation::fromJson(without(permit, {QStringLiteral("schedule"), QStringLiteral("date")})),
        dateless);
    EXPECT_EQ(Automation::fromJson(with(
                  permit, {QStringLiteral("schedule"), QStringLiteral("date")}, QJsonValue::Null)),
              dateless);
}

TEST_F(AutomationRecordTest, AMissingOrMistypedValueMakesTheWholeListUnreadable) {
    const QJsonObject payout = goldenRecord(0);
    const QJsonObject expenses = goldenRecord(2);
    const auto key = [](const char* text) { return QString::fromLatin1(text); };

    std::vector<std::pair<QString, QJsonObject>> damaged;
    // Every required key, at every level.
    for (const char* required : {"id", "name", "instruction", "schedule", "enabled", "allowRisky",
                                 "waitUntilIdle", "createdAt", "runs"}) {
        damaged.emplace_back(QStringLiteral("no ") + key(required),
                             without(payout, {key(required)}));
    }
    for (const char* required : {"kind", "hour", "minute", "weekdays", "dayOfMonth"}) {
        damaged.emplace_back(QStringLiteral("no schedule ") + key(required),
                             without(payout, {key("schedule"), key(required)}));
    }
    for (const char* required : {"id", "started", "seconds", "outcome", "summary"}) {
        damaged.emplace_back(QStringLiteral("no run ") + key(required),
                             without(payout, {key("runs"), key("1"), key(required)}));
    }
    // Values of another type or form.
    const std::vector<std::tuple<const char*, QStringList, QJsonValue>> values = {
        {"hour 9.5", {key("schedule"), key("hour")}, 9.5},
        {"hour \"9\"", {key("schedule"), key("hour")}, key("9")},
        {"hour null", {key("schedule"), key("hour")}, QJsonValue::Null},
        {"hour beyond 32 bits", {key("schedule"), key("hour")}, 4294967305.0},
        {"minute true", {key("schedule"), key("minute")}, true},
        {"kind \"Weekly\"", {key("schedule"), key("kind")}, key("Weekly")},
        {"kind \"hourly\"", {key("schedule"), key("kind")}, key("hourly")},
        {"a weekday 2.5", {key("schedule"), key("weekdays")}, QJsonArray{2, 2.5}},
        {"a weekday by name", {key("schedule"), key("weekdays")}, QJsonArray{key("monday")}},
        {"weekdays as a number", {key("schedule"), key("weekdays")}, 2},
        {"day of month \"1\"", {key("schedule"), key("dayOfMonth")}, key("1")},
        {"a date of a day only", {key("schedule"), key("date")}, key("2026-12-24")},
        {"enabled \"true\"", {key("enabled")}, key("true")},
        {"enabled 1", {key("enabled")}, 1},
        {"a numeric id", {key("id")}, 1234},
        {"a workflow id as a number", {key("workflowID")}, 7},
        {"created with a fraction of a second", {key("createdAt")}, key("2026-10-30T16:12:40.5Z")},
        {"created with an offset", {key("createdAt")}, key("2026-10-30T17:12:40+01:00")},
        {"created without a zone", {key("createdAt")}, key("2026-10-30T16:12:40")},
        {"created as a number", {key("createdAt")}, 1793376760},
        {"an empty next run", {key("nextRun")}, key("")},
        {"next run with a fraction", {key("nextRun")}, key("2026-11-09T14:00:00.000Z")},
        {"outcome \"Done\"", {key("runs"), key("0"), key("outcome")}, key("Done")},
        {"seconds 75.9", {key("runs"), key("0"), key("seconds")}, 75.9},
        {"seconds \"75\"", {key("runs"), key("0"), key("seconds")}, key("75")},
        {"a run that is a text", {key("runs")}, QJsonArray{key("done")}},
        {"a schedule that is a text", {key("schedule")}, key("weekly")},
    };
    for (const auto& [what, at, value] : values)
        damaged.emplace_back(key(what), with(payout, at, value));

    for (const auto& [what, record] : damaged) {
        SCOPED_TRACE(what.toStdString());
        EXPECT_EQ(Automation::fromJson(record), std::nullopt);
        EXPECT_EQ(Automation::listFromJson(QJsonArray{expenses, record}), std::nullopt);
    }
    EXPECT_EQ(Automation::listFromJson(expenses), std::nullopt);
    EXPECT_EQ(Automation::listFromJson(QJsonArray{expenses, 3}), std::nullopt);
    EXPECT_EQ(Automation::listFromJson(QJsonArray()), QList<Automation>());
}

TEST_F(AutomationRecordTest, ADamagedFileLoadsEmptyAndIsKeptAsideBeforeTheFirstSave) {
    const QStringList files = QDir(QStringLiteral(IXO_TEST_DATA "/routines/damaged"))
                                  .entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    const QList<Automation> fresh{goldenAutomations().at(2)};
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir support;
        const QString at = support.filePath(AutomationFile::relativePath);
        const QByteArray damaged = routinesData(QStringLiteral("damaged/") + name);
        ASSERT_TRUE(writeBytes(at, damaged));

        AutomationFile file(support.path());
        EXPECT_TRUE(file.load().isEmpty());
        // Untouched until something is written.
        EXPECT_EQ(readBytes(at), damaged);

        file.save(fresh);
        ASSERT_TRUE(test::outcome(file.written()));
        const QString folder = QFileInfo(at).absolutePath();
        const QStringList aside = QDir(folder).entryList(
            {QStringLiteral("automations.json.damaged-*")}, QDir::Files, QDir::Name);
        ASSERT_EQ(aside, QStringList{QStringLiteral("automations.json.damaged-20261102T150000Z")});
        EXPECT_EQ(readBytes(QDir(folder).filePath(aside.first())), damaged);
        EXPECT_EQ(AutomationFile(support.path()).load(), fresh);

        // Kept aside once: the next save only replaces the file.
        file.save({});
        ASSERT_TRUE(test::outcome(file.written()));
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("automations.json*")}, QDir::Files).size(),
                  2);
    }
}

TEST_F(AutomationRecordTest, AFailedSaveIsLoggedAndReported) {
    // A file where the folder should be.
    ASSERT_TRUE(writeBytes(folder.filePath(QStringLiteral("Automations")), "not a folder"));
    AutomationFile file(folder.path());
    EXPECT_TRUE(file.load().isEmpty());
    file.save(goldenAutomations());
    const FileIO::WriteResult saved = test::outcome(file.written());
    EXPECT_FALSE(saved.ok);
    EXPECT_FALSE(saved.error.isEmpty());
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Automations: ")));
}
