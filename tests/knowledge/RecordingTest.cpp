// The recording format: what "recording.json" holds, how strictly it is read, and its dates.
#include "knowledge/Recording.h"

#include "support/JsonText.h"

#include <gtest/gtest.h>

using namespace ixo;
using Source = RecordedEvent::Source;

TEST(RecordingFormat, WritesTheFieldsItHasAndReadsThemBack) {
    Recording recording;
    recording.id = QStringLiteral("rec-3f9a0c1e");
    recording.title = QStringLiteral("Send the report");
    recording.startedAt = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC);
    RecordedEvent click;
    click.at = recording.startedAt.addSecs(4);
    click.source = Source::user;
    click.text = QStringLiteral("User clicked button \u201CSend\u201D");
    AXInfo button;
    button.role = QStringLiteral("AXButton");
    button.label = QStringLiteral("Send/Receive");
    click.control = button;
    click.frame = QStringLiteral("frame-002.jpg");
    RecordedEvent said;
    said.at = recording.startedAt.addSecs(9);
    said.source = Source::speech;
    said.text = QStringLiteral("User said: \u201Cthat's it\u201D");
    recording.events = {click, said};

    const QJsonObject open = recording.toJson();
    EXPECT_FALSE(open.contains(QStringLiteral("endedAt")));
    EXPECT_EQ(open.value(QStringLiteral("startedAt")).toString(),
              QStringLiteral("2025-03-14T09:26:53Z"));
    const QJsonArray events = open.value(QStringLiteral("events")).toArray();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].toObject().keys(),
              QStringList({QStringLiteral("at"), QStringLiteral("control"), QStringLiteral("frame"),
                           QStringLiteral("source"), QStringLiteral("text")}));
    EXPECT_EQ(
        events[1].toObject().keys(),
        QStringList({QStringLiteral("at"), QStringLiteral("source"), QStringLiteral("text")}));
    EXPECT_EQ(events[1].toObject().value(QStringLiteral("source")).toString(),
              QStringLiteral("speech"));

    recording.endedAt = recording.startedAt.addSecs(60);
    const auto back = Recording::fromFile(recording.toFile());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, recording);
    for (const Source source : {Source::user, Source::ixo, Source::speech, Source::context})
        EXPECT_EQ(RecordedEvent::sourceNamed(RecordedEvent::sourceName(source)), source);
}

TEST(RecordingFormat, ReadsOnlyWholeRecordsWithTheirRequiredKeys) {
    struct Case {
        const char* what;
        const char* json;
        bool reads;
    };
    const Case cases[] = {
        {"minimal", R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z","events":[]})",
         true},
        {"nulls for the optionals",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z","endedAt":null,"events":[
            {"at":"2025-03-14T09:26:54Z","source":"context","text":"x","control":null,
             "frame":null}]})",
         true},
        {"an offset date",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T11:26:53+02:00","events":[]})", true},
        {"no id", R"({"title":"t","startedAt":"2025-03-14T09:26:53Z","events":[]})", false},
        {"no title", R"({"id":"r","startedAt":"2025-03-14T09:26:53Z","events":[]})", false},
        {"no start", R"({"id":"r","title":"t","events":[]})", false},
        {"no events", R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z"})", false},
        {"a fractional date",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53.5Z","events":[]})", false},
        {"a date without a zone",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53","events":[]})", false},
        {"an impossible date",
         R"({"id":"r","title":"t","startedAt":"2025-02-30T09:26:53Z","events":[]})", false},
        {"a number for the title",
         R"({"id":"r","title":5,"startedAt":"2025-03-14T09:26:53Z","events":[]})", false},
        {"a damaged end",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z","endedAt":"soon",
            "events":[]})",
         false},
        {"an unknown source",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z","events":[
            {"at":"2025-03-14T09:26:54Z","source":"robot","text":"x"}]})",
         false},
        {"an event without text",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z","events":[
            {"at":"2025-03-14T09:26:54Z","source":"user"}]})",
         false},
        {"an event without a time",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z","events":[
            {"source":"user","text":"x"}]})",
         false},
        {"a control that is no element",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z","events":[
            {"at":"2025-03-14T09:26:54Z","source":"user","text":"x","control":"button"}]})",
         false},
        {"a frame that is no name",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z","events":[
            {"at":"2025-03-14T09:26:54Z","source":"user","text":"x","frame":3}]})",
         false},
        {"an event that is no object",
         R"({"id":"r","title":"t","startedAt":"2025-03-14T09:26:53Z","events":["x"]})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Recording::fromJson(test::jsonObject(c.json)).has_value(), c.reads) << c.what;
    EXPECT_FALSE(Recording::fromFile("{\"id\":"));

    const auto offset = Recording::fromJson(test::jsonObject(cases[2].json));
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->startedAt, QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC));
}
