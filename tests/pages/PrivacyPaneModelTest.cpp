// The Data and privacy pane's model: the home abbreviation at path boundaries, the subtitles that
// follow the settings at once, the stored items' paths, "Show in Files" with its fallbacks
// (through a revealer with no file manager on its bus, so the opener's fake sees every
// folder), and the erase over the real stores.
#include "pages/PrivacyPaneModel.h"

#include "base/AppPaths.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"
#include "pages/MemoryPageModel.h"
#include "platform/FileRevealer.h"
#include "settings/Settings.h"
#include "support/LogFolder.h"
#include "support/RecordingDesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

TEST(PrivacyTextsTest, OnlyALeadingHomeFolderEndingAtASeparatorBecomesTilde) {
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/home/al/.local/share/Ixo/memory.json", "/home/al", "~/.local/share/Ixo/memory.json"},
        {"/home/al/.local/share/Ixo/memory.json", "/home/al/", "~/.local/share/Ixo/memory.json"},
        {"/home/al", "/home/al", "~"},
        {"/home/alice/.local/share/Ixo/memory.json", "/home/al",
         "/home/alice/.local/share/Ixo/memory.json"},
        {"/srv/home/al/Ixo/memory.json", "/home/al", "/srv/home/al/Ixo/memory.json"},
        {"/data/Ixo/home/al/x", "/home/al", "/data/Ixo/home/al/x"},
        {"/var/lib/Ixo/memory.json", "/home/al", "/var/lib/Ixo/memory.json"},
        {"/var/lib/Ixo/memory.json", "/", "/var/lib/Ixo/memory.json"},
        {"/home/al/x", "", "/home/al/x"},
        {"", "/home/al", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            PrivacyTexts::homeAbbreviated(QString::fromLatin1(c.path), QString::fromLatin1(c.home)),
            QString::fromLatin1(c.shown))
            << c.path << " with home " << c.home;
}

TEST(PrivacyTextsTest, RowsNameThisComputerAndFollowTheirSwitches) {
    const QList<PrivacyTexts::Row> off = PrivacyTexts::leaving(false, false);
    const QList<PrivacyTexts::Row> on = PrivacyTexts::leaving(true, true);
    ASSERT_EQ(off.size(), 8);
    QStringList titles;
    for (const PrivacyTexts::Row& row : on) {
        titles << row.title;
        EXPECT_FALSE(row.subtitle.contains(QStringLiteral("Mac"))) << row.title.toStdString();
        EXPECT_FALSE(row.subtitle.contains(QStringLiteral("Apple"))) << row.title.toStdString();
    }
    EXPECT_EQ(titles, QStringList({"Your voice", "\u201CHey Ixo\u201D", "Screenshots", "Memory",
                                   "Workflow lessons", "Routines", "Signing in",
                                   "Crash and error reports"}));
    EXPECT_TRUE(on[5].subtitle.startsWith(QStringLiteral("On. ")));
    EXPECT_TRUE(off[5].subtitle.startsWith(QStringLiteral("Off. ")));
    EXPECT_TRUE(on[7].subtitle.startsWith(QStringLiteral("On. ")));
    EXPECT_EQ(off[7].subtitle,
              QStringLiteral("Off. Ixo sends no reports, and its activity log stays on this "
                             "computer."));
    // Only the two switchable rows change.
    for (int i : {0, 1, 2, 3, 4, 6})
        EXPECT_EQ(off[i], on[i]) << i;
}

class PrivacyPaneModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        AppPaths::overrideSupport(temp.filePath(QStringLiteral("log")));
        home = temp.filePath(QStringLiteral("home"));
        support = home + QStringLiteral("/.local/share/Ixo");
        ASSERT_TRUE(QDir().mkpath(support));
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            temp.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        places = std::make_unique<FilePlaceStore>(support + QStringLiteral("/places.json"));
        memory = std::make_unique<FileMemoryStore>(support, places.get());
        make(support);
    }

    void make(const QString& supportFolder) {
        model = std::make_unique<PrivacyPaneModel>(
            memory.get(), nullptr, *settings,
            PrivacyPaneModel::Places{supportFolder, supportFolder + QStringLiteral("/Workflows"),
                                     supportFolder + QStringLiteral("/Routines/Activity"), home},
            opener, revealer, CalendarContext{QString(), QStringLiteral("en_US")});
    }

    QString subtitleOf(const QString& key) const {
        for (const QVariant& row : model->stored())
            if (row.toMap()[QStringLiteral("key")] == key)
                return row.toMap()[QStringLiteral("subtitle")].toString();
        return QStringLiteral("(no row)");
    }

    QString leavingSubtitle(int index) const {
        return model->leaving().value(index).toMap()[QStringLiteral("subtitle")].toString();
    }

    static void touch(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    test::LogFolder temp;
    QString home;
    QString support;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<FilePlaceStore> places;
    std::unique_ptr<FileMemoryStore> memory;
    test::RecordingDesktopOpener opener;
    // No file manager can answer on a bus it is not connected to.
    FileRevealer revealer{opener, QDBusConnection(QStringLiteral("ixo-no-such-bus"))};
    std::unique_ptr<PrivacyPaneModel> model;
};

TEST_F(PrivacyPaneModelTest, StoredItemsShowTheirPathsUnderHomeAsTildeAndOthersWhole) {
    EXPECT_EQ(subtitleOf(QStringLiteral("memory")),
              QStringLiteral("~/.local/share/Ixo/memory.json"));
    EXPECT_EQ(subtitleOf(QStringLiteral("log")), QStringLiteral("~/.local/share/Ixo/ixo.log"));
    EXPECT_EQ(subtitleOf(QStringLiteral("workflows")),
              QStringLiteral("~/.local/share/Ixo/Workflows"));
    EXPECT_EQ(subtitleOf(QStringLiteral("activity")),
              QStringLiteral("~/.local/share/Ixo/Routines/Activity"));
    EXPECT_EQ(subtitleOf(QStringLiteral("places")),
              QStringLiteral("~/.local/share/Ixo/places.json"));
    EXPECT_EQ(model->stored().size(), 6);
    EXPECT_EQ(model->stored().last().toMap()[QStringLiteral("key")], QStringLiteral("erase"));

    const QString outside = temp.filePath(QStringLiteral("elsewhere/Ixo"));
    make(outside);
    EXPECT_EQ(subtitleOf(QStringLiteral("memory")), outside + QStringLiteral("/memory.json"));
}

TEST_F(PrivacyPaneModelTest, RoutinesAndReportsSubtitlesFollowTheSettingsAtOnce) {
    int changes = 0;
    QObject::connect(model.get(), &PrivacyPaneModel::changed, [&] { ++changes; });
    EXPECT_EQ(leavingSubtitle(5), PrivacyTexts::routinesSubtitle(false));
    EXPECT_EQ(leavingSubtitle(7), PrivacyTexts::reportsSubtitle(true));

    settings->setNoticeRoutines(true);
    EXPECT_EQ(leavingSubtitle(5), PrivacyTexts::routinesSubtitle(true));
    model->setSendReports(false);
    EXPECT_FALSE(settings->sendReports());
    EXPECT_FALSE(model->sendReports());
    EXPECT_EQ(leavingSubtitle(7), PrivacyTexts::reportsSubtitle(false));
    EXPECT_EQ(changes, 2);
}

TEST_F(PrivacyPaneModelTest, ShowInFilesFallsBackToTheFolderAndAMissingFolderOnlyLogs) {
    // Nothing written yet: the memory file is missing, so its folder opens.
    EXPECT_TRUE(model->show(QStringLiteral("memory")));
    // An existing file, with no file manager to select it: its folder opens too.
    touch(support + QStringLiteral("/places.json"));
    EXPECT_TRUE(model->show(QStringLiteral("places")));
    // The workflows folder opens itself, not its parent.
    ASSERT_TRUE(QDir().mkpath(support + QStringLiteral("/Workflows")));
    EXPECT_TRUE(model->show(QStringLiteral("workflows")));
    // The activity folder is missing, and so is its parent: nothing opens.
    EXPECT_FALSE(model->show(QStringLiteral("activity")));
    EXPECT_FALSE(model->show(QStringLiteral("no-such-row")));
    EXPECT_EQ(opener.opened,
              QList<QUrl>({QUrl::fromLocalFile(support), QUrl::fromLocalFile(support),
                           QUrl::fromLocalFile(support + "/Workflows")}));

    // A workflows folder that is gone is not replaced by its parent.
    opener.opened.clear();
    QDir(support + QStringLiteral("/Workflows")).removeRecursively();
    EXPECT_FALSE(model->show(QStringLiteral("workflows")));
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(PrivacyPaneModelTest, EraseWaitsForTheConfirmationAndEmptiesMemoryAndPlaces) {
    memory->setProfile(QStringLiteral("Ada writes software."));
    memory->add(QStringLiteral("Maya is my sister"));
    Place place;
    place.id = QStringLiteral("0000abcd");
    place.url = QStringLiteral("https://shop.acme.com/orders");
    place.host = QStringLiteral("shop.acme.com");
    places->setPlaces({place});
    places->save();

    model->askToErase();
    EXPECT_TRUE(model->confirmingErase());
    model->cancelErase();
    EXPECT_FALSE(model->confirmingErase());
    EXPECT_EQ(memory->data().facts.size(), 1);
    EXPECT_EQ(places->places().size(), 1);

    model->askToErase();
    model->confirmErase();
    EXPECT_FALSE(model->confirmingErase());
    EXPECT_EQ(memory->data(), MemoryData{});
    EXPECT_TRUE(places->places().isEmpty());
    EXPECT_EQ(FileMemoryStore(support).data(), MemoryData{});
    EXPECT_TRUE(FilePlaceStore(support + QStringLiteral("/places.json")).places().isEmpty());
    EXPECT_EQ(model->eraseMessage(), EraseTexts::message);
}

TEST(FileRevealerPlanTest, TheItemItsFolderOrNothing) {
    test::LogFolder temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a")));
    QFile(root + QStringLiteral("/a/f.json")).open(QIODevice::WriteOnly);
    using Kind = FileRevealer::Plan::Kind;
    const struct {
        QString path;
        FileRevealer::Plan plan;
    } cases[] = {
        {root + "/a/f.json", {Kind::Select, root + "/a/f.json"}},
        {root + "/a", {Kind::Select, root + "/a"}},
        {root + "/a/./f.json", {Kind::Select, root + "/a/f.json"}},
        {root + "/a/missing.json", {Kind::OpenFolder, root + "/a"}},
        {root + "/gone/missing.json", {}},
        {root + "/a/f.json/inside", {}},
        {QStringLiteral("a/f.json"), {}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        const FileRevealer::Plan plan = FileRevealer::plan(c.path);
        EXPECT_EQ(plan.kind, c.plan.kind) << c.path.toStdString();
        EXPECT_EQ(plan.path, c.plan.path) << c.path.toStdString();
    }
}

} // namespace
} // namespace ixo
