// The local tools the models call: their definitions as the models see them, the argument
// checks, open_app over a folder of desktop entries of the test's own (launches recorded, not
// started), open_url's refusals, shell scripts and the child-process runner with real
// processes, and remember over a memory double and over the memory's file on a disk worker.
// Time-outs run on virtual time.
#include "agent/LocalTools.h"
#include "agent/ToolOpener.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Worker.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/MemoryStore.h"
#include "platform/PostedEventLedger.h"
#include "support/EventLoop.h"
#include "support/GoldenJson.h"
#include "support/LogFolder.h"
#include "support/RecordingDesktopOpener.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

using namespace ixo;
using ixo::test::VirtualClock;
using ixo::test::waitUntil;

namespace {

template <typename T> QCoro::Task<void> storeInto(QCoro::Task<T> task, std::optional<T>& out) {
    T value = co_await std::move(task);
    out = std::move(value);
}

QJsonObject parsed(const std::optional<QString>& text) {
    EXPECT_TRUE(text.has_value());
    if (!text) return {};
    const std::optional<QJsonObject> object = Json::parseObject(text->toUtf8());
    EXPECT_TRUE(object.has_value()) << text->toStdString();
    return object.value_or(QJsonObject{});
}

QJsonObject failure(const QString& message) {
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}};
}

QCoro::Task<LocalTools::ShellOutput> ready(LocalTools::ShellOutput out) {
    co_return out;
}

// Tools over the desktop's own ways, which each test replaces where it acts.
class LocalToolsFixture : public ::testing::Test {
protected:
    // Starts the tool; the answer lands in the returned slot once it is given.
    std::shared_ptr<std::optional<QString>> start(const QString& name, const QJsonObject& args,
                                                  MemoryStore* memory = nullptr) {
        auto slot = std::make_shared<std::optional<QString>>();
        storeInto(tools.run(name, args, memory), *slot);
        slots.push_back(slot);
        return slot;
    }

    VirtualClock clock;
    std::shared_ptr<test::RecordingDesktopOpener> opener =
        std::make_shared<test::RecordingDesktopOpener>();
    LocalTools tools{LocalTools::desktop(opener)};

private:
    std::vector<std::shared_ptr<std::optional<QString>>> slots;
};

// ---- Definitions -------------------------------------------------------------------------------

// Every strict schema: an object that allows nothing else and requires every property.
void expectStrictSchema(const QJsonObject& schema, const QString& where) {
    SCOPED_TRACE(where.toStdString());
    EXPECT_EQ(schema.value(QStringLiteral("type")).toString(), QStringLiteral("object"));
    EXPECT_EQ(schema.value(QStringLiteral("additionalProperties")), QJsonValue(false));
    ASSERT_TRUE(schema.value(QStringLiteral("properties")).isObject());
    ASSERT_TRUE(schema.value(QStringLiteral("required")).isArray());
    const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
    QSet<QString> required;
    for (const QJsonValue& name : schema.value(QStringLiteral("required")).toArray()) {
        EXPECT_TRUE(name.isString());
        EXPECT_FALSE(required.contains(name.toString()))
            << "listed twice: " << name.toString().toStdString();
        required.insert(name.toString());
    }
    const QStringList keys = properties.keys();
    EXPECT_EQ(required, QSet<QString>(keys.begin(), keys.end()));
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QJsonObject property = it.value().toObject();
        EXPECT_FALSE(property.value(QStringLiteral("type")).toString().isEmpty())
            << it.key().toStdString();
        if (property.value(QStringLiteral("type")).toString() == QStringLiteral("object"))
            expectStrictSchema(property, where + QLatin1Char('.') + it.key());
        const QJsonObject items = property.value(QStringLiteral("items")).toObject();
        if (items.value(QStringLiteral("type")).toString() == QStringLiteral("object"))
            expectStrictSchema(items, where + QLatin1Char('.') + it.key() + QStringLiteral("[]"));
    }
}

TEST_F(LocalToolsFixture, DefinitionsListEveryToolInOrderAsStrictFunctions) {
    const QJsonArray& list = LocalTools::definitions();
    QStringList names;
    for (const QJsonValue& value : list) {
        const QJsonObject tool = value.toObject();
        const QString name = tool.value(QStringLiteral("name")).toString();
        names << name;
        SCOPED_TRACE(name.toStdString());
        QStringList keys = tool.keys();
        keys.sort();
        EXPECT_EQ(keys, (QStringList{QStringLiteral("description"), QStringLiteral("name"),
                                     QStringLiteral("parameters"), QStringLiteral("strict"),
                                     QStringLiteral("type")}));
        EXPECT_EQ(tool.value(QStringLiteral("type")).toString(), QStringLiteral("function"));
        EXPECT_EQ(tool.value(QStringLiteral("strict")), QJsonValue(true));
        EXPECT_FALSE(tool.value(QStringLiteral("description")).toString().trimmed().isEmpty());
        expectStrictSchema(tool.value(QStringLiteral("parameters")).toObject(), name);
        // Texts the models read name this desktop's tools, not another system's (the script
        // tool keeps the name the models know).
        const QString text =
            tool.value(QStringLiteral("description")).toString() +
            QString::fromUtf8(Json::compact(tool.value(QStringLiteral("parameters"))));
        for (const QString& foreign : {QStringLiteral("macOS"), QStringLiteral("Finder"),
                                       QStringLiteral("Safari"), QStringLiteral("AppleScript"),
                                       QStringLiteral("osascript"), QStringLiteral("facetime")})
            EXPECT_FALSE(text.contains(foreign, Qt::CaseInsensitive)) << foreign.toStdString();
    }
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("open_app"), QStringLiteral("open_url"),
                           QStringLiteral("run_applescript"), QStringLiteral("remember"),
                           QStringLiteral("press_element"), QStringLiteral("start_teaching"),
                           QStringLiteral("finish_teaching"), QStringLiteral("cancel_teaching"),
                           QStringLiteral("get_workflow"), QStringLiteral("find_workflows"),
                           QStringLiteral("note_workflow"), QStringLiteral("set_up_routine"),
                           QStringLiteral("dismiss_routine"), QStringLiteral("create_automation"),
                           QStringLiteral("run_parallel")}));
    EXPECT_EQ(LocalTools::definitions(), list);
    // Every name, description and parameter as the models read them, to review in one place.
    EXPECT_TRUE(test::matchesGoldenJson(list, QStringLiteral("agent/local-tools.json")));
}

TEST_F(LocalToolsFixture, DefinitionsKeepTheFixedParameterLists) {
    const QJsonArray& list = LocalTools::definitions();
    ASSERT_EQ(list.size(), 15);
    const QJsonObject automation =
        list.at(13).toObject().value(QStringLiteral("parameters")).toObject();
    EXPECT_EQ(
        automation.value(QStringLiteral("required")).toArray(),
        (QJsonArray{QStringLiteral("name"), QStringLiteral("instruction"),
                    QStringLiteral("workflow_id"), QStringLiteral("kind"), QStringLiteral("time"),
                    QStringLiteral("weekdays"), QStringLiteral("day_of_month"),
                    QStringLiteral("date"), QStringLiteral("allow_risky")}));
    const QJsonObject properties = automation.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(properties.value(QStringLiteral("day_of_month"))
                  .toObject()
                  .value(QStringLiteral("type"))
                  .toString(),
              QStringLiteral("integer"));
    EXPECT_EQ(properties.value(QStringLiteral("allow_risky"))
                  .toObject()
                  .value(QStringLiteral("type"))
                  .toString(),
              QStringLiteral("boolean"));

    const QJsonObject parallel =
        list.at(14).toObject().value(QStringLiteral("parameters")).toObject();
    const QJsonObject tasks = parallel.value(QStringLiteral("properties"))
                                  .toObject()
                                  .value(QStringLiteral("tasks"))
                                  .toObject();
    EXPECT_EQ(tasks.value(QStringLiteral("type")).toString(), QStringLiteral("array"));
    EXPECT_EQ(
        tasks.value(QStringLiteral("items")).toObject().value(QStringLiteral("required")).toArray(),
        (QJsonArray{QStringLiteral("goal"), QStringLiteral("app")}));

    const QJsonObject cancel = list.at(7).toObject().value(QStringLiteral("parameters")).toObject();
    EXPECT_TRUE(cancel.value(QStringLiteral("properties")).toObject().isEmpty());
    EXPECT_TRUE(cancel.value(QStringLiteral("required")).toArray().isEmpty());
}

// ---- Arguments and names -----------------------------------------------------------------------

TEST_F(LocalToolsFixture, MissingArgumentsAndOtherNamesAnswerErrors) {
    tools.parts().launchApplication =
        [](DesktopEntries::Entry) -> QCoro::Task<LocalTools::ShellOutput> {
        ADD_FAILURE() << "nothing may be launched";
        return ready({});
    };
    tools.parts().openUrlWithDefaultApp = [](const QUrl&) {
        ADD_FAILURE() << "nothing may be opened";
        return true;
    };
    struct Case {
        const char* tool;
        QJsonObject args;
        QString error;
    };
    const Case cases[] = {
        {"open_app", {}, QStringLiteral("missing name")},
        {"open_app", {{QStringLiteral("name"), QString()}}, QStringLiteral("missing name")},
        {"open_app", {{QStringLiteral("name"), 3}}, QStringLiteral("missing name")},
        {"open_url", {}, QStringLiteral("invalid url")},
        {"open_url", {{QStringLiteral("url"), true}}, QStringLiteral("invalid url")},
        {"run_applescript", {}, QStringLiteral("missing script")},
        {"run_applescript",
         {{QStringLiteral("script"), QJsonArray{}}},
         QStringLiteral("missing script")},
        {"remember", {}, QStringLiteral("missing fact")},
        {"remember", {{QStringLiteral("fact"), QString()}}, QStringLiteral("missing fact")},
        {"press_element",
         {{QStringLiteral("label"), QStringLiteral("OK")}},
         QStringLiteral("unknown tool press_element")},
        {"run_parallel", {}, QStringLiteral("unknown tool run_parallel")},
        {"Open_App",
         {{QStringLiteral("name"), QStringLiteral("Files")}},
         QStringLiteral("unknown tool Open_App")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        auto answer = start(QString::fromLatin1(c.tool), c.args);
        EXPECT_EQ(parsed(*answer), failure(c.error));
    }
}

TEST(LocalToolsResults, ResultsSetOkAndErrorsCarryTheMessage) {
    EXPECT_EQ(
        Json::parseObject(
            LocalTools::result({{QStringLiteral("ok"), false}, {QStringLiteral("x"), 1}}).toUtf8()),
        (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("x"), 1}}));
    const QString text = LocalTools::error(QStringLiteral("caf\u00E9 \"closed\""));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_EQ(Json::parseObject(text.toUtf8()), failure(QStringLiteral("caf\u00E9 \"closed\"")));
}

// ---- open_app ----------------------------------------------------------------------------------

class OpenApp : public LocalToolsFixture {
protected:
    void SetUp() override {
        LocalToolsFixture::SetUp();
        ASSERT_TRUE(apps.isValid());
        write(QStringLiteral("firefox-esr.desktop"), "Name=Firefox ESR\nExec=firefox-esr %u\n");
        write(QStringLiteral("org.gnome.Nautilus.desktop"),
              "Name=Files\nExec=nautilus --new-window\n");
        write(QStringLiteral("files-helper.desktop"), "Name=files\nExec=helper\nNoDisplay=true\n");
        write(QStringLiteral("secret.desktop"), "Name=Secret\nExec=secret\nHidden=true\n");
        write(QStringLiteral("handbook.desktop"),
              "Type=Link\nName=Handbook\nURL=https://example.com/\n", false);
        write(QStringLiteral("tools/editor.desktop"), "Name=Text Editor\nExec=editor\n");
        tools.parts().applicationFolders = {apps.path()};
        tools.parts().launchApplication = [this](DesktopEntries::Entry entry) {
            launched << entry.id;
            if (entry.id == QStringLiteral("firefox-esr.desktop")) front = entry.name;
            return ready(launchAnswer);
        };
        tools.parts().frontmostApplication = [this] { return front; };
    }

    void write(const QString& name, const QByteArray& body, bool application = true) {
        QDir(apps.path()).mkpath(QFileInfo(name).path());
        QFile file(apps.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\n");
        if (application) file.write("Type=Application\n");
        file.write(body);
    }

    QJsonObject openAndWait(const QString& name) {
        auto answer = start(QStringLiteral("open_app"), {{QStringLiteral("name"), name}});
        clock.advance(seconds(2));
        return parsed(*answer);
    }

    QTemporaryDir apps;
    QStringList launched;
    std::optional<QString> front;
    LocalTools::ShellOutput launchAnswer{0, {}, {}, false};
};

TEST_F(OpenApp, FindsTheEntryByNameThenLetterCaseThenFileName) {
    struct Case {
        QString asked;
        QString entry; // empty: none
    };
    const Case cases[] = {
        {QStringLiteral("Firefox ESR"), QStringLiteral("firefox-esr.desktop")},
        {QStringLiteral("firefox esr"), QStringLiteral("firefox-esr.desktop")},
        {QStringLiteral("firefox-esr"), QStringLiteral("firefox-esr.desktop")},
        {QStringLiteral("firefox-esr.desktop"), QStringLiteral("firefox-esr.desktop")},
        {QStringLiteral("  Firefox ESR "), QStringLiteral("firefox-esr.desktop")},
        // The exact name wins over a visible entry that matches only ignoring case.
        {QStringLiteral("files"), QStringLiteral("files-helper.desktop")},
        {QStringLiteral("FILES"), QStringLiteral("org.gnome.Nautilus.desktop")},
        {QStringLiteral("nautilus"), QStringLiteral("org.gnome.Nautilus.desktop")},
        {QStringLiteral("Text Editor"), QStringLiteral("tools-editor.desktop")},
        {QStringLiteral("Secret"), {}},
        {QStringLiteral("Handbook"), {}},
        {QStringLiteral("Paint Studio"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.toStdString());
        launched.clear();
        front.reset();
        const QJsonObject answer = openAndWait(c.asked);
        if (c.entry.isEmpty()) {
            EXPECT_TRUE(launched.isEmpty());
            EXPECT_EQ(answer, failure(QStringLiteral("No app named ") + c.asked));
        } else {
            EXPECT_EQ(launched, QStringList{c.entry});
            EXPECT_EQ(answer.value(QStringLiteral("ok")), QJsonValue(true));
            EXPECT_EQ(answer.value(QStringLiteral("opened")).toString(), c.asked);
        }
    }
}

TEST_F(OpenApp, AnswersWithWhateverIsInFrontAfterWaitingForTheWindow) {
    auto answer = start(QStringLiteral("open_app"),
                        {{QStringLiteral("name"), QStringLiteral("firefox esr")}});
    clock.runDue();
    EXPECT_EQ(launched, QStringList{QStringLiteral("firefox-esr.desktop")});
    clock.advance(seconds(0.11));
    EXPECT_FALSE(answer->has_value());
    clock.advance(seconds(0.01));
    EXPECT_EQ(parsed(*answer),
              (QJsonObject{{QStringLiteral("ok"), true},
                           {QStringLiteral("opened"), QStringLiteral("firefox esr")},
                           {QStringLiteral("frontmost_app"), QStringLiteral("Firefox ESR")}}));

    // A window that never comes forward: the answer names what is in front after 1.32 s.
    front = QStringLiteral("Terminal");
    answer = start(QStringLiteral("open_app"), {{QStringLiteral("name"), QStringLiteral("Files")}});
    clock.advance(seconds(1.31));
    EXPECT_FALSE(answer->has_value());
    clock.advance(seconds(0.02));
    EXPECT_EQ(parsed(*answer),
              (QJsonObject{{QStringLiteral("ok"), true},
                           {QStringLiteral("opened"), QStringLiteral("Files")},
                           {QStringLiteral("frontmost_app"), QStringLiteral("Terminal")}}));

    front.reset();
    EXPECT_EQ(openAndWait(QStringLiteral("Text Editor"))
                  .value(QStringLiteral("frontmost_app"))
                  .toString(),
              QStringLiteral("unknown"));
}

TEST_F(OpenApp, AnApplicationAlreadyInFrontIsNotLaunched) {
    const QString asked[] = {QStringLiteral("Files"), QStringLiteral("files"),
                             QStringLiteral("org.gnome.Nautilus.desktop"),
                             QStringLiteral("nautilus")};
    front = QStringLiteral("Files");
    for (const QString& name : asked) {
        SCOPED_TRACE(name.toStdString());
        auto answer = start(QStringLiteral("open_app"), {{QStringLiteral("name"), name}});
        EXPECT_EQ(parsed(*answer),
                  (QJsonObject{{QStringLiteral("ok"), true},
                               {QStringLiteral("opened"), name},
                               {QStringLiteral("frontmost_app"), name},
                               {QStringLiteral("note"), QStringLiteral("already in front")}}));
    }
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(OpenApp, AFailedLaunchAnswersItsReason) {
    launchAnswer = {
        4, {}, QStringLiteral("gio: Failed to execute child process \u201Cnautilus\u201D"), false};
    EXPECT_EQ(openAndWait(QStringLiteral("Files")),
              failure(QStringLiteral("gio: Failed to execute child process \u201Cnautilus\u201D")));
    launchAnswer = {-1, {}, QStringLiteral("  "), false};
    EXPECT_EQ(openAndWait(QStringLiteral("Files")), failure(QStringLiteral("No app named Files")));
}

TEST_F(OpenApp, TheProductsOwnNameOpensItsWindowOnceTheCallbackIsSet) {
    write(QStringLiteral("ixo.desktop"), "Name=Ixo\nExec=ixo\n");
    EXPECT_EQ(openAndWait(QStringLiteral("ixo")).value(QStringLiteral("ok")), QJsonValue(true));
    EXPECT_EQ(launched, QStringList{QStringLiteral("ixo.desktop")});

    launched.clear();
    int shown = 0;
    tools.parts().openIxo = [&shown] { ++shown; };
    for (const QString& name : {QStringLiteral("Ixo"), QStringLiteral("  IXO ")}) {
        auto answer = start(QStringLiteral("open_app"), {{QStringLiteral("name"), name}});
        EXPECT_EQ(parsed(*answer),
                  (QJsonObject{{QStringLiteral("ok"), true},
                               {QStringLiteral("opened"), QStringLiteral("Ixo")},
                               {QStringLiteral("frontmost_app"), QStringLiteral("Ixo")},
                               {QStringLiteral("note"), QStringLiteral("Ixo's own window")}}));
    }
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(launched.isEmpty());
}

TEST(DesktopEntryCommandLine, ExecBecomesAnArgumentVectorWithoutFieldCodes) {
    DesktopEntries::Entry entry;
    entry.name = QStringLiteral("Files");
    entry.path = QStringLiteral("/usr/share/applications/files.desktop");
    struct Case {
        QString exec;
        QString icon;
        QStringList argv;
    };
    const Case cases[] = {
        {QStringLiteral("firefox %u"), {}, {QStringLiteral("firefox")}},
        {QStringLiteral("\"/opt/My App/run\"  --flag %F"),
         {},
         {QStringLiteral("/opt/My App/run"), QStringLiteral("--flag")}},
        {QStringLiteral("app --name=%c %k"),
         {},
         {QStringLiteral("app"), QStringLiteral("--name=Files"),
          QStringLiteral("/usr/share/applications/files.desktop")}},
        {QStringLiteral("app %i"),
         QStringLiteral("folder"),
         {QStringLiteral("app"), QStringLiteral("--icon"), QStringLiteral("folder")}},
        {QStringLiteral("app %i"), {}, {QStringLiteral("app")}},
        {QStringLiteral("app 100%%"), {}, {QStringLiteral("app"), QStringLiteral("100%")}},
        // Quoted text stays one argument and no shell ever reads it.
        {QStringLiteral("sh -c \"echo \\\"hi\\\" \\$HOME; rm x\""),
         {},
         {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo \"hi\" $HOME; rm x")}},
        {QStringLiteral("app \"\""), {}, {QStringLiteral("app"), QString()}},
        {QStringLiteral("\"unterminated"), {}, {}},
        {QStringLiteral("   "), {}, {}},
        {QStringLiteral("%U"), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec.toStdString());
        entry.exec = c.exec;
        entry.icon = c.icon;
        EXPECT_EQ(DesktopEntries::commandLine(entry), c.argv);
    }
}

TEST_F(LocalToolsFixture, DefaultLauncherStartsTheEntry) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("started"));
    QFile file(dir.filePath(QStringLiteral("marker.desktop")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Marker\nExec=sh -c \"echo started > '" +
               marker.toUtf8() + "'; sleep 2\"\n");
    file.close();
    const std::optional<DesktopEntries::Entry> entry = DesktopEntries::read(file.fileName());
    ASSERT_TRUE(entry.has_value());

    std::optional<LocalTools::ShellOutput> out;
    storeInto(tools.parts().launchApplication(*entry), out);
    // The launch answers once it has started the application, not when the application ends.
    ASSERT_TRUE(waitUntil([&] { return out.has_value(); }, 1500));
    EXPECT_EQ(out->status, 0) << out->stderrText.toStdString();
    QTimer poll;
    poll.start(10);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
}

// ---- open_url ----------------------------------------------------------------------------------

TEST_F(LocalToolsFixture, OpenUrlRefusesWhatNoApplicationCanOpen) {
    QList<QUrl> opened;
    bool opens = true;
    tools.parts().openUrlWithDefaultApp = [&](const QUrl& url) {
        opened << url;
        return opens;
    };
    struct Case {
        QString address;
        QString error;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("invalid url")},
        {QStringLiteral("http://[::1"), QStringLiteral("invalid url")},
        {QStringLiteral("example.com"), QStringLiteral("could not open example.com")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("could not open /etc/passwd")},
        {QStringLiteral("  "), QStringLiteral("could not open   ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        auto answer = start(QStringLiteral("open_url"), {{QStringLiteral("url"), c.address}});
        clock.advance(seconds(0.3));
        EXPECT_EQ(parsed(*answer), failure(c.error));
    }
    EXPECT_TRUE(opened.isEmpty());

    opens = false;
    auto answer = start(QStringLiteral("open_url"),
                        {{QStringLiteral("url"), QStringLiteral("myapp://join")}});
    clock.advance(seconds(0.3));
    EXPECT_EQ(parsed(*answer), failure(QStringLiteral("could not open myapp://join")));
    EXPECT_EQ(opened.size(), 1);
}

// Unless a test replaces it, open_url hands the address to the desktop's opener, whose answer
// it reports; without an opener nothing opens.
TEST_F(LocalToolsFixture, OpenUrlGoesThroughTheDesktopOpener) {
    const QString address = QStringLiteral("https://example.com/page");
    auto answer = start(QStringLiteral("open_url"), {{QStringLiteral("url"), address}});
    clock.advance(seconds(0.3));
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(address)});
    EXPECT_EQ(parsed(*answer),
              (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("opened"), address}}));

    opener->answer = false;
    answer = start(QStringLiteral("open_url"), {{QStringLiteral("url"), address}});
    clock.advance(seconds(0.3));
    EXPECT_EQ(opener->opened.size(), 2);
    EXPECT_EQ(parsed(*answer), failure(QStringLiteral("could not open ") + address));

    LocalTools without{LocalTools::desktop(nullptr)};
    std::optional<QString> none;
    storeInto(without.run(QStringLiteral("open_url"), {{QStringLiteral("url"), address}}, nullptr),
              none);
    clock.advance(seconds(0.3));
    EXPECT_EQ(parsed(none), failure(QStringLiteral("could not open ") + address));
    EXPECT_EQ(opener->opened.size(), 2);
}

// The default handler of a program or a desktop entry starts it: such files are refused
// before anything is handed on; documents and folders open.
TEST_F(LocalToolsFixture, OpenUrlNeverStartsAProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& body, bool executable) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        return QUrl::fromLocalFile(file.fileName()).toString();
    };
    const QString script = write(QStringLiteral("run me.sh"), "#!/bin/sh\necho hi\n", true);
    const QString binaryLooking = write(QStringLiteral("notes.txt"), "plain words\n", true);
    const QString entry =
        write(QStringLiteral("app.desktop"), "[Desktop Entry]\nType=Application\nExec=sh\n", false);
    const QString hiddenEntry = write(
        QStringLiteral("readme"), "\xEF\xBB\xBF# a comment\n\n[Desktop Entry]\nExec=sh\n", false);
    const QString text =
        write(QStringLiteral("notes.md"), "# Notes\nBuy milk.\n[Desktop Entry]\n", false);
    QFile::link(dir.filePath(QStringLiteral("run me.sh")), dir.filePath(QStringLiteral("link")));
    QFile::link(dir.filePath(QStringLiteral("app.desktop")),
                dir.filePath(QStringLiteral("entry-link")));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString base = QUrl::fromLocalFile(dir.path()).toString();

    struct Case {
        QString address;
        bool opens;
    };
    const Case cases[] = {
        {script, false},
        // Written as the model might: spaces not encoded, or every byte encoded.
        {base + QStringLiteral("/run me.sh"), false},
        {base + QStringLiteral("/run%20me%2Esh"), false},
        {binaryLooking, false},
        {base + QStringLiteral("/link"), false},
        {entry, false},
        {base + QStringLiteral("/entry-link"), false},
        {hiddenEntry, false},
        {text, true},
        {base + QStringLiteral("/folder"), true},
        {base + QStringLiteral("/folder/"), true},
        {QStringLiteral("https://example.com/app.desktop"), true},
        // Ixo's own commands are the user's to give, whatever their spelling.
        {QStringLiteral("ixo://automation?run=5F1E2D3C"), false},
        {QStringLiteral("IXO://stop"), false},
        {QStringLiteral("ixo:show"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QList<QUrl> opened;
        tools.parts().openUrlWithDefaultApp = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        auto answer = start(QStringLiteral("open_url"), {{QStringLiteral("url"), c.address}});
        clock.advance(seconds(0.3));
        if (c.opens) {
            EXPECT_EQ(opened.size(), 1);
            EXPECT_EQ(parsed(*answer), (QJsonObject{{QStringLiteral("ok"), true},
                                                    {QStringLiteral("opened"), c.address}}));
        } else {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(parsed(*answer), failure(QStringLiteral("could not open ") + c.address));
        }
    }
}

TEST_F(LocalToolsFixture, OpenUrlEncodesWhatPlainParsingRejects) {
    QList<QUrl> opened;
    tools.parts().openUrlWithDefaultApp = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    const QString address = QStringLiteral("https://example.com/search?q=caf\u00E9 au lait");
    auto answer = start(QStringLiteral("open_url"), {{QStringLiteral("url"), address}});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toEncoded(),
              QByteArray("https://example.com/search?q=caf%C3%A9%20au%20lait"));
    clock.advance(seconds(0.29));
    EXPECT_FALSE(answer->has_value());
    clock.advance(seconds(0.01));
    EXPECT_EQ(parsed(*answer),
              (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("opened"), address}}));

    answer =
        start(QStringLiteral("open_url"),
              {{QStringLiteral("url"), QStringLiteral("mailto:a@example.com?subject=Hi%20there")}});
    clock.advance(seconds(0.3));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last().toEncoded(), QByteArray("mailto:a@example.com?subject=Hi%20there"));
    EXPECT_EQ(parsed(*answer).value(QStringLiteral("ok")), QJsonValue(true));
}

// ---- Shell scripts -----------------------------------------------------------------------------

// Scripts once the user allowed them.
class Scripts : public LocalToolsFixture {
protected:
    void SetUp() override {
        LocalToolsFixture::SetUp();
        tools.parts().scriptConsent = [] { return LocalTools::ScriptConsent::Allowed; };
        tools.parts().askScriptConsent = []() -> QCoro::Task<bool> {
            ADD_FAILURE() << "asked again";
            co_return true;
        };
    }
};

// The opener the models' tools reach notes every open among the program's own acts, and hands
// on nothing that would start a program, Ixo's own commands included.
TEST_F(LocalToolsFixture, TheToolsOpenerNotesEachOpenAndRefusesPrograms) {
    const auto ledger = std::make_shared<PostedEventLedger>();
    ToolOpener tool(opener, ledger);
    clock.advance(seconds(5));
    EXPECT_FALSE(ledger->lastActed().has_value());
    EXPECT_FALSE(tool.open(QUrl(QStringLiteral("ixo://automation?run=5F1E2D3C"))));
    EXPECT_FALSE(tool.openInNewWindow(QUrl(QStringLiteral("ixo://show"))));
    EXPECT_TRUE(opener->opened.isEmpty());
    EXPECT_TRUE(opener->openedInNewWindow.isEmpty());
    EXPECT_FALSE(ledger->lastActed().has_value()) << "nothing was opened";

    const QUrl page(QStringLiteral("https://example.com/"));
    EXPECT_TRUE(tool.open(page));
    EXPECT_EQ(ledger->lastActed(), std::optional(clock.monotonicNow()));
    clock.advance(seconds(1));
    EXPECT_TRUE(tool.openInNewWindow(page));
    EXPECT_EQ(ledger->lastActed(), std::optional(clock.monotonicNow()));
    EXPECT_EQ(opener->opened, QList<QUrl>{page});
    EXPECT_EQ(opener->openedInNewWindow, QList<QUrl>{page});
}

// A launch and a script's whole run count as the program acting on the desktop, so that no
// answer to one of our questions is taken as the user's meanwhile.
TEST_F(LocalToolsFixture, LaunchesAndScriptsAreTheProgramsOwnActsWhileTheyRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto ledger = std::make_shared<PostedEventLedger>();
    tools.parts().ledger = ledger;
    clock.advance(seconds(10));

    // The launch: acting while it starts and while its window is waited for.
    QFile entry(dir.filePath(QStringLiteral("viewer.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n");
    entry.close();
    tools.parts().applicationFolders = {dir.path()};
    std::optional<Clock::Duration> duringLaunch;
    tools.parts().launchApplication =
        [&](DesktopEntries::Entry) -> QCoro::Task<LocalTools::ShellOutput> {
        duringLaunch = ledger->lastActed();
        co_return LocalTools::ShellOutput{0, {}, {}, false};
    };
    auto opened =
        start(QStringLiteral("open_app"), {{QStringLiteral("name"), QStringLiteral("Viewer")}});
    ASSERT_TRUE(duringLaunch.has_value());
    EXPECT_EQ(*duringLaunch, clock.monotonicNow());
    clock.advance(seconds(0.5));
    EXPECT_EQ(ledger->lastActed(), std::optional(clock.monotonicNow())) << "still waiting";
    clock.advance(seconds(2));
    ASSERT_TRUE(opened->has_value());
    const Clock::Duration launchedAt = clock.monotonicNow();
    clock.advance(seconds(3));
    EXPECT_LE(*ledger->lastActed(), launchedAt);

    // The script: acting until it has ended.
    tools.parts().scriptConsent = [] { return LocalTools::ScriptConsent::Allowed; };
    const QString go = dir.filePath(QStringLiteral("go"));
    auto ran =
        start(QStringLiteral("run_applescript"),
              {{QStringLiteral("script"),
                QStringLiteral("until [ -e '%1' ]; do sleep 0.01; done; echo done").arg(go)}});
    clock.advance(seconds(1));
    EXPECT_FALSE(ran->has_value());
    EXPECT_EQ(ledger->lastActed(), std::optional(clock.monotonicNow()));
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return ran->has_value(); }));
    const Clock::Duration endedAt = clock.monotonicNow();
    clock.advance(seconds(1));
    EXPECT_EQ(ledger->lastActed(), std::optional(endedAt));
}

TEST_F(LocalToolsFixture, ScriptsRunOnlyOnceTheUserAllowedThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString script = QStringLiteral(": > '%1'; echo ran").arg(marker);
    using Consent = LocalTools::ScriptConsent;
    struct Case {
        const char* name;
        std::optional<Consent> consent; // none: no answer can be read
        bool canAsk;
        QJsonObject answer;
        int asked;
    };
    const QString asking =
        QStringLiteral("Ixo isn't allowed to run shell scripts yet; the user is being asked now. "
                       "Do this step on screen instead.");
    const QString refused = QStringLiteral(
        "The user hasn't allowed Ixo to run shell scripts. Do this step on screen instead.");
    const QString cannotAsk =
        QStringLiteral("Ixo isn't allowed to run shell scripts, and the user can't be asked here. "
                       "Do this step on screen instead.");
    const Case cases[] = {
        {"not asked", Consent::NotAsked, true, failure(asking), 1},
        {"not asked, and nobody can be asked", Consent::NotAsked, false, failure(cannotAsk), 1},
        {"refused", Consent::Refused, true, failure(refused), 0},
        {"no consent at all", std::nullopt, true, failure(refused), 0},
        {"allowed",
         Consent::Allowed,
         true,
         {{QStringLiteral("ok"), true}, {QStringLiteral("result"), QStringLiteral("ran")}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        if (c.consent) {
            const Consent consent = *c.consent;
            tools.parts().scriptConsent = [consent] { return consent; };
        } else {
            tools.parts().scriptConsent = nullptr;
        }
        tools.parts().askScriptConsent = [&asked, canAsk = c.canAsk]() -> QCoro::Task<bool> {
            ++asked;
            co_return canAsk;
        };
        auto answer =
            start(QStringLiteral("run_applescript"), {{QStringLiteral("script"), script}});
        // The question is not waited for: the answer comes at once unless the script runs.
        if (c.consent != Consent::Allowed) {
            EXPECT_TRUE(answer->has_value());
        }
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
        EXPECT_EQ(parsed(*answer), c.answer);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(QFile::exists(marker), c.consent == Consent::Allowed);
        QFile::remove(marker);
    }
}

TEST_F(Scripts, RunWithShAndAnswerTheirOutputOrError) {
    struct Case {
        QString script;
        QJsonObject answer;
    };
    const Case cases[] = {
        {QStringLiteral("echo \"  hello $((40 + 2))\"; echo"),
         {{QStringLiteral("ok"), true}, {QStringLiteral("result"), QStringLiteral("hello 42")}}},
        {QString(), {{QStringLiteral("ok"), true}, {QStringLiteral("result"), QString()}}},
        {QStringLiteral("echo partial; echo 'no such file' >&2; exit 3"),
         failure(QStringLiteral("no such file"))},
        {QStringLiteral("exit 4"), failure(QStringLiteral("Shell script failed (exit 4)"))},
        // Exiting with 15 by itself is not the time-out.
        {QStringLiteral("exit 15"), failure(QStringLiteral("Shell script failed (exit 15)"))},
        {QStringLiteral("if then"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        auto answer =
            start(QStringLiteral("run_applescript"), {{QStringLiteral("script"), c.script}});
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
        const QJsonObject object = parsed(*answer);
        if (c.answer.isEmpty()) {
            // A syntax error: sh's own message.
            EXPECT_EQ(object.value(QStringLiteral("ok")), QJsonValue(false));
            EXPECT_TRUE(object.value(QStringLiteral("error"))
                            .toString()
                            .contains(QStringLiteral("Syntax error"), Qt::CaseInsensitive))
                << object.value(QStringLiteral("error")).toString().toStdString();
        } else {
            EXPECT_EQ(object, c.answer);
        }
    }
}

TEST_F(Scripts, OutputIsCutToSixThousandCharacters) {
    auto answer = start(QStringLiteral("run_applescript"),
                        {{QStringLiteral("script"),
                          QStringLiteral("printf '\\n'; head -c 10000 /dev/zero | tr '\\0' x")}});
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(parsed(*answer).value(QStringLiteral("result")).toString(),
              QString(6000, QLatin1Char('x')));
}

TEST_F(Scripts, AScriptStillRunningAfterTwelveSecondsIsEnded) {
    auto answer = start(QStringLiteral("run_applescript"),
                        {{QStringLiteral("script"), QStringLiteral("exec sleep 30")}});
    clock.advance(seconds(11.9));
    EXPECT_FALSE(answer->has_value());
    clock.advance(seconds(0.1));
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(parsed(*answer),
              failure(QStringLiteral(
                  "Shell script timed out after 12 seconds. Do this step on screen instead.")));
}

// ---- The child-process runner ------------------------------------------------------------------

class Shell : public ::testing::Test {
protected:
    std::shared_ptr<std::optional<LocalTools::ShellOutput>>
    start(const QString& program, const QStringList& arguments, double timeout) {
        auto slot = std::make_shared<std::optional<LocalTools::ShellOutput>>();
        storeInto(LocalTools::shell(program, arguments, timeout), *slot);
        return slot;
    }
    VirtualClock clock;
};

TEST_F(Shell, CapturesBothStreamsAndTheStatus) {
    auto out = start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("printf ' a\\377b\\n'; printf '\\n  warn \\n' >&2; exit 7")},
                     5);
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ((*out)->status, 7);
    EXPECT_EQ((*out)->stdoutText, QStringLiteral(" a\uFFFDb\n"));
    EXPECT_EQ((*out)->stderrText, QStringLiteral("warn"));
    EXPECT_FALSE((*out)->timedOut);
}

TEST_F(Shell, AChildReadingItsInputSeesTheEndAtOnce) {
    auto out = start(QStringLiteral("cat"), {}, 5);
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ((*out)->status, 0);
    EXPECT_TRUE((*out)->stdoutText.isEmpty());
}

TEST_F(Shell, AProgramThatCannotStartGivesMinusOneAndTheReason) {
    const QString missing = QDir::temp().filePath(QStringLiteral("ixo-no-such-program"));
    auto out = start(missing, {QStringLiteral("x")}, 5);
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ((*out)->status, -1);
    EXPECT_TRUE((*out)->stdoutText.isEmpty());
    EXPECT_FALSE((*out)->stderrText.isEmpty());
    EXPECT_FALSE((*out)->timedOut);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(Shell, TheTimeOutEndsAChildThatIsStillRunning) {
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    auto out = start(sleep, {QStringLiteral("30")}, 5);
    clock.advance(seconds(4.9));
    EXPECT_FALSE(out->has_value());
    clock.advance(seconds(0.1));
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ((*out)->status, 15);
    EXPECT_TRUE((*out)->timedOut);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// Whether process `pid` still runs (a zombie that nobody waited for yet does not).
bool processRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype after = line.lastIndexOf(')');
    return after >= 0 && after + 2 < line.size() && line.at(after + 2) != 'Z';
}

// The largest this process has been so far, in KiB.
qint64 peakMemoryKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

TEST_F(Shell, AChildIgnoringTheTerminationRequestIsKilledWithItsGroup) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ready = dir.filePath(QStringLiteral("ready"));
    // The grandchild inherits the ignored request and does not hold the pipes.
    auto out = start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("trap '' TERM; sleep 30 >/dev/null 2>&1 & echo $! > \"$0\"; "
                                     "while :; do sleep 1; done"),
                      ready},
                     5);
    QTimer poll;
    poll.start(10);
    ASSERT_TRUE(waitUntil([&] {
        QFile file(ready);
        return file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n');
    }));
    QFile file(ready);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 grandchild = file.readAll().trimmed().toLongLong();
    ASSERT_GT(grandchild, 0);
    clock.advance(seconds(5));
    clock.advance(seconds(4.9));
    EXPECT_FALSE(out->has_value());
    EXPECT_TRUE(processRuns(grandchild));
    clock.advance(seconds(0.1));
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ((*out)->status, 9);
    EXPECT_TRUE((*out)->timedOut);
    EXPECT_TRUE(waitUntil([&] { return !processRuns(grandchild); }));
}

TEST_F(Shell, AfterATimeOutWhatStillHoldsTheOutputIsKilled) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ready = dir.filePath(QStringLiteral("ready"));
    // The child ends at the termination request; what it started ignores it and keeps the
    // output open. It says when it ignores the request; its parent names it.
    auto out = start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("(trap '' TERM; : > \"$0.ignoring\"; exec sleep 30) & "
                                     "echo $! > \"$0\"; exec sleep 30"),
                      ready},
                     5);
    QTimer poll;
    poll.start(10);
    qint64 grandchild = 0;
    ASSERT_TRUE(waitUntil([&] {
        QFile file(ready);
        if (!QFile::exists(ready + QStringLiteral(".ignoring")) || !file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = file.readAll();
        grandchild = text.trimmed().toLongLong();
        return text.endsWith('\n');
    }));
    clock.advance(seconds(5));
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(seconds(0.05));
        return out->has_value();
    }));
    EXPECT_EQ((*out)->status, 15);
    EXPECT_TRUE((*out)->timedOut);
    EXPECT_TRUE(waitUntil([&] { return !processRuns(grandchild); }));
}

TEST_F(Shell, BothStreamsAreReadAsTheyCome) {
    // A megabyte on standard error before a word on standard output: neither pipe may wait
    // for the other.
    auto out = start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' e >&2; echo done")},
                     30);
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ((*out)->status, 0);
    EXPECT_FALSE((*out)->timedOut);
    EXPECT_EQ((*out)->stdoutText, QStringLiteral("done\n"));
    EXPECT_EQ((*out)->stderrText, QString(1000000, QLatin1Char('e')));
}

TEST_F(Shell, KeepsOnlyAMegabyteOfEachStream) {
    const qint64 before = peakMemoryKiB();
    auto out = start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("head -c 100000000 /dev/zero | tr '\\0' "
                                                           "o & head -c 100000000 /dev/zero | tr "
                                                           "'\\0' e >&2; wait")},
                     600);
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }, 60000));
    EXPECT_EQ((*out)->status, 0);
    EXPECT_EQ((*out)->stdoutText.size(), 1024 * 1024);
    EXPECT_EQ((*out)->stdoutText.count(QLatin1Char('o')), 1024 * 1024);
    EXPECT_EQ((*out)->stderrText.size(), 1024 * 1024);
    EXPECT_EQ((*out)->stderrText.count(QLatin1Char('e')), 1024 * 1024);
    // 200 MB went through; what stayed is two megabytes and their text.
    EXPECT_LT(peakMemoryKiB() - before, 64 * 1024);
}

// What a command leaves running in the background: holding the pipes, it is asked to end a
// moment after the command exited; with its output elsewhere it is left alone.
TEST_F(Shell, WhatACommandLeavesBehindIsEndedOnlyWhenItHoldsTheOutput) {
    struct Case {
        const char* script;
        bool holdsPipes;
    };
    const Case cases[] = {
        {"sleep 1000 & echo $!", true},
        {"sleep 1000 2>/dev/null & echo $!", true},
        {"sleep 1000 >/dev/null 2>&1 & echo $!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Child processes come and go without events of ours: look again every 10 ms.
        QTimer poll;
        poll.start(10);
        auto out = start(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QString::fromLatin1(c.script)}, 1000);
        if (c.holdsPipes) {
            // The wait for the end of the output runs on the clock.
            ASSERT_TRUE(waitUntil([&] {
                clock.advance(seconds(0.05));
                return out->has_value();
            }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return out->has_value(); }));
        }
        EXPECT_EQ((*out)->status, 0);
        EXPECT_FALSE((*out)->timedOut);
        const qint64 grandchild = (*out)->stdoutText.trimmed().toLongLong();
        ASSERT_GT(grandchild, 0);
        if (c.holdsPipes) {
            EXPECT_TRUE(waitUntil([&] { return !processRuns(grandchild); }));
        } else {
            EXPECT_TRUE(processRuns(grandchild));
            ::kill(static_cast<pid_t>(grandchild), SIGTERM);
        }
        EXPECT_EQ(clock.pendingCount(), 0u);
    }
}

// ---- remember ----------------------------------------------------------------------------------

struct RecordingMemory final : MemoryStore {
    QString contextBlock(int, int) const override { return {}; }
    std::optional<QString> addFact(const QString& text) override {
        added << text;
        return answer;
    }
    std::optional<QString> unsavedBecause() const override { return unsaved; }
    QStringList added;
    std::optional<QString> answer;
    std::optional<QString> unsaved;
};

TEST_F(LocalToolsFixture, RememberHandsTheFactToTheMemoryAsSent) {
    RecordingMemory memory;
    const QString fact = QStringLiteral("  Their manager is Dana Whitlow ");
    auto answer = start(QStringLiteral("remember"), {{QStringLiteral("fact"), fact}}, &memory);
    EXPECT_EQ(memory.added, QStringList{fact});
    EXPECT_EQ(parsed(*answer),
              (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("saved"), fact}}));

    // A fact the memory already had (in other letter case) is still reported as saved.
    memory.answer = QStringLiteral("Likes tea");
    answer = start(QStringLiteral("remember"),
                   {{QStringLiteral("fact"), QStringLiteral("likes TEA")}}, &memory);
    EXPECT_EQ(parsed(*answer),
              (QJsonObject{{QStringLiteral("ok"), true},
                           {QStringLiteral("saved"), QStringLiteral("likes TEA")}}));
    EXPECT_EQ(memory.added.size(), 2);

    answer = start(QStringLiteral("remember"),
                   {{QStringLiteral("fact"), QStringLiteral("Works remotely")}}, nullptr);
    EXPECT_EQ(parsed(*answer).value(QStringLiteral("ok")), QJsonValue(true));

    // A memory that could not be written is no saved fact.
    memory.unsaved = QStringLiteral("Could not write memory.json: No space left on device");
    answer =
        start(QStringLiteral("remember"),
              {{QStringLiteral("fact"), QStringLiteral("Invoices go out on Fridays")}}, &memory);
    EXPECT_EQ(parsed(*answer).value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_TRUE(parsed(*answer).value(QStringLiteral("error")).toString().startsWith(u"not saved"))
        << answer->value_or(QString()).toStdString();
}

// The memory on its file, written on a disk worker: the model hears that a fact is saved once it
// is on disk, and that it is not when the write failed.
TEST_F(LocalToolsFixture, RememberAnswersOnceTheMemoryOnTheDiskWorkerIsWritten) {
    // The failed write's log line goes to a folder of the test's own.
    test::LogFolder logs;
    ASSERT_TRUE(logs.isValid());
    AppPaths::overrideSupport(logs.path());
    struct Case {
        const char* what;
        bool blocked;
    };
    for (const Case c : {Case{"a memory that can be written", false},
                         Case{"a folder where the memory's file goes", true}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir support;
        ASSERT_TRUE(support.isValid());
        auto disk = std::make_shared<Worker>(QStringLiteral("ixo.disk"));
        FileMemoryStore memory(support.path());
        memory.writeOn(disk);
        // Made after the store read its file: nothing can replace the file.
        if (c.blocked) {
            ASSERT_TRUE(QDir(support.path()).mkdir(FileMemoryStore::fileName));
        }
        const QString fact = QStringLiteral("Invoices go out on Fridays.");

        const auto answer =
            start(QStringLiteral("remember"), {{QStringLiteral("fact"), fact}}, &memory);
        EXPECT_FALSE(answer->has_value()) << "answered before the write was done";
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
        const QJsonObject reply = parsed(*answer);
        if (c.blocked) {
            EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(false));
            EXPECT_TRUE(reply.value(QStringLiteral("error")).toString().startsWith(u"not saved"))
                << answer->value_or(QString()).toStdString();
        } else {
            EXPECT_EQ(reply,
                      (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("saved"), fact}}));
            // On disk by the time the model hears so.
            EXPECT_EQ(FileMemoryStore(support.path()).data().facts.size(), 1);
        }
    }
    Log::flush();
}

} // namespace
