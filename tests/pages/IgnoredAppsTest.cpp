// The apps routine noticing never watches, over a desktop folder of the test's own: which ids
// get a chip and in what order, adding and removing, ids that find nothing staying stored, the
// chooser's list, and the chips following entries installed while the card is open.
#include "pages/IgnoredApps.h"
#include "pages/AppIcons.h"
#include "pages/DesktopFolder.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"

#include <QSettings>
#include <QTemporaryDir>

namespace ixo {
namespace {

using App = IgnoredAppsModel::App;

DesktopEntries::Entry application(const QString& id, const QString& name) {
    DesktopEntries::Entry entry;
    entry.id = id;
    entry.name = name;
    entry.type = QStringLiteral("Application");
    entry.exec = QStringLiteral("true");
    return entry;
}

QCollator english() {
    QCollator collator{QLocale(QStringLiteral("en_US"))};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

TEST(IgnoredAppsOrderTest, ChipsAreTheInstalledIdsSortedByNameIgnoringCaseStably) {
    DesktopEntries::Entry hidden =
        application(QStringLiteral("gone.desktop"), QStringLiteral("Gone"));
    hidden.hidden = true;
    DesktopEntries::Entry link =
        application(QStringLiteral("site.desktop"), QStringLiteral("Site"));
    link.type = QStringLiteral("Link");
    DesktopEntries::Entry dotted =
        application(QStringLiteral("a..b.desktop"), QStringLiteral("Dots"));
    DesktopEntries::Entry unnamed = application(QStringLiteral("org.example.Tool.desktop"), {});
    const QList<DesktopEntries::Entry> entries{
        application(QStringLiteral("zeta.desktop"), QStringLiteral("Zeta")),
        application(QStringLiteral("alpha.desktop"), QStringLiteral("alpha")),
        application(QStringLiteral("org.keepassxc.KeePassXC.desktop"), QStringLiteral("KeePassXC")),
        application(QStringLiteral("keepassxc-legacy.desktop"), QStringLiteral("keepassxc")),
        hidden,
        link,
        dotted,
        unnamed,
    };
    const QStringList ids{
        QStringLiteral("zeta.desktop"),
        QStringLiteral("keepassxc-legacy.desktop"),
        QStringLiteral("com.1password.1password"), // another platform's id: no entry
        QStringLiteral("alpha.desktop"),
        QStringLiteral("org.keepassxc.KeePassXC.desktop"),
        QStringLiteral("gone.desktop"),
        QStringLiteral("site.desktop"),
        QStringLiteral("a..b.desktop"),
        QStringLiteral("../alpha.desktop"),
        QStringLiteral("applications/alpha.desktop"),
        QStringLiteral("alpha"), // the id without ".desktop" stands for it too: still one chip
        QStringLiteral("org.example.Tool.desktop"),
    };
    // "KeePassXC" and "keepassxc" compare equal and keep the setting's order.
    const QList<App> expected{
        {QStringLiteral("alpha.desktop"), QStringLiteral("alpha")},
        {QStringLiteral("keepassxc-legacy.desktop"), QStringLiteral("keepassxc")},
        {QStringLiteral("org.keepassxc.KeePassXC.desktop"), QStringLiteral("KeePassXC")},
        {QStringLiteral("org.example.Tool.desktop"), QStringLiteral("org.example.Tool")},
        {QStringLiteral("zeta.desktop"), QStringLiteral("Zeta")}};
    EXPECT_EQ(IgnoredAppsModel::installedOf(ids, ApplicationIndex(entries), english()), expected);
    EXPECT_TRUE(IgnoredAppsModel::installedOf({}, ApplicationIndex(entries), english()).isEmpty());
}

class IgnoredAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsFolder.isValid());
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            settingsFolder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        desktop.icon(QStringLiteral("ixo-keys"), QColor(46, 125, 50));
        desktop.entry(QStringLiteral("org.keepassxc.KeePassXC.desktop"),
                      QStringLiteral("KeePassXC"), QStringLiteral("ixo-keys"));
        desktop.entry(QStringLiteral("signal.desktop"), QStringLiteral("Signal"));
        desktop.entry(QStringLiteral("files.desktop"), QStringLiteral("Files"));
        desktop.entry(QStringLiteral("helper.desktop"), QStringLiteral("Helper"), {},
                      "NoDisplay=true\n");
    }

    IgnoredAppsModel& make(const QStringList& ignored) {
        settings->setIgnoredApps(ignored);
        model = std::make_unique<IgnoredAppsModel>(*settings, desktop.folders(),
                                                   QLocale(QStringLiteral("en_US")));
        return *model;
    }

    static QStringList ids(const QList<App>& apps) {
        QStringList list;
        for (const App& app : apps)
            list << app.id;
        return list;
    }

    test::DesktopFolder desktop;
    QTemporaryDir settingsFolder;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<IgnoredAppsModel> model;
};

TEST_F(IgnoredAppsTest, RemovingTakesEveryCopyOfOneIdAndLeavesUninstalledOnesStored) {
    IgnoredAppsModel& m =
        make({QStringLiteral("signal.desktop"), QStringLiteral("keepassxc"),
              QStringLiteral("org.keepassxc.KeePassXC.desktop"), QStringLiteral("signal.desktop")});
    // One chip per installed id, also for an id listed twice.
    EXPECT_EQ(ids(m.installed()), QStringList({QStringLiteral("org.keepassxc.KeePassXC.desktop"),
                                               QStringLiteral("signal.desktop")}));
    int changes = 0;
    QObject::connect(&m, &IgnoredAppsModel::appsChanged, [&] { ++changes; });

    m.remove(QStringLiteral("signal.desktop"));
    EXPECT_EQ(settings->ignoredApps(),
              QStringList({QStringLiteral("keepassxc"),
                           QStringLiteral("org.keepassxc.KeePassXC.desktop")}));
    EXPECT_EQ(ids(m.installed()), QStringList({QStringLiteral("org.keepassxc.KeePassXC.desktop")}));
    EXPECT_EQ(changes, 1);
    const QVariantMap chip = m.apps().value(0).toMap();
    EXPECT_EQ(chip.value(QStringLiteral("name")).toString(), QStringLiteral("KeePassXC"));
    EXPECT_EQ(chip.value(QStringLiteral("tooltip")).toString(),
              QStringLiteral("Let Ixo notice KeePassXC"));

    // An id that is not listed changes nothing, not even a signal.
    m.remove(QStringLiteral("files.desktop"));
    EXPECT_EQ(changes, 1);
    m.remove(QStringLiteral("org.keepassxc.KeePassXC.desktop"));
    EXPECT_TRUE(m.installed().isEmpty());
    EXPECT_EQ(settings->ignoredApps(), QStringList({QStringLiteral("keepassxc")}));
}

TEST_F(IgnoredAppsTest, AddingAppendsOnlyInstalledIdsNotYetListedInTheGivenOrder) {
    IgnoredAppsModel& m =
        make({QStringLiteral("com.apple.MobileSMS"), QStringLiteral("signal.desktop")});
    struct Case {
        QStringList chosen;
        int added;
        QStringList after;
    };
    const QString sms = QStringLiteral("com.apple.MobileSMS");
    const QString signal = QStringLiteral("signal.desktop");
    const QString files = QStringLiteral("files.desktop");
    const QString keys = QStringLiteral("org.keepassxc.KeePassXC.desktop");
    const QString helper = QStringLiteral("helper.desktop");
    const Case cases[] = {
        // Already listed, then one chosen twice: it goes in once.
        {{signal, files, files}, 1, {sms, signal, files}},
        // Ids that name no installed application, or a path, are skipped.
        {{QStringLiteral("missing.desktop"), QStringLiteral("../files.desktop"),
          QStringLiteral("applications/signal.desktop"), QStringLiteral("")},
         0,
         {sms, signal, files}},
        // In the order given, after what is there; a NoDisplay application is still one.
        {{keys, helper}, 2, {sms, signal, files, keys, helper}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.add(c.chosen), c.added) << c.chosen.join(u',').toStdString();
        EXPECT_EQ(settings->ignoredApps(), c.after);
    }
    EXPECT_EQ(ids(m.installed()), QStringList({files, helper, keys, signal}));
}

TEST_F(IgnoredAppsTest, BuiltInProgramNamesAndFlatpakIdsShowAsChipsOfTheirApplications) {
    // The built-in list names programs ("keepassxc") and flatpak ids; the chooser adds desktop
    // file ids. Each value stands for the application it names: one chip per application,
    // and its cross takes off every value that stands for it.
    desktop.write(QStringLiteral("system/applications/org.example.Vault.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Vault\nExec=ixo-vault %U\n");
    desktop.write(QStringLiteral("system/applications/org.example.Chat.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Chat\nExec=flatpak run "
                  "--command=ixo-chat org.example.Chat\n");
    const QString vaultId = QStringLiteral("org.example.Vault.desktop");
    const QString chatId = QStringLiteral("org.example.Chat.desktop");
    IgnoredAppsModel& m = make({QStringLiteral("com.apple.MobileSMS"), QStringLiteral("ixo-vault"),
                                QStringLiteral("org.example.Chat"), QStringLiteral("ixo-chat")});
    EXPECT_EQ(m.installed(),
              QList<App>({{chatId, QStringLiteral("Chat")}, {vaultId, QStringLiteral("Vault")}}));

    // Already on the list under its program's name: not added a second time.
    EXPECT_EQ(m.add({vaultId, chatId}), 0);

    m.remove(chatId);
    EXPECT_EQ(settings->ignoredApps(),
              QStringList({QStringLiteral("com.apple.MobileSMS"), QStringLiteral("ixo-vault")}));
    m.remove(vaultId);
    EXPECT_EQ(settings->ignoredApps(), QStringList({QStringLiteral("com.apple.MobileSMS")}));
    EXPECT_TRUE(m.installed().isEmpty());
    EXPECT_EQ(m.add({vaultId}), 1);
}

TEST_F(IgnoredAppsTest, TheChooserOffersTheVisibleApplicationsByName) {
    IgnoredAppsModel& m = make({});
    QStringList names;
    for (const QVariant& choice : m.choices())
        names << choice.toMap().value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, QStringList({QStringLiteral("Files"), QStringLiteral("KeePassXC"),
                                  QStringLiteral("Signal")}));
}

TEST_F(IgnoredAppsTest, ChipsFollowApplicationsInstalledAndRemovedWhileShown) {
    IgnoredAppsModel& m = make({QStringLiteral("late.desktop"), QStringLiteral("signal.desktop")});
    EXPECT_EQ(ids(m.installed()), QStringList({QStringLiteral("signal.desktop")}));

    desktop.entry(QStringLiteral("late.desktop"), QStringLiteral("Late"), {}, {},
                  QStringLiteral("user"));
    ASSERT_TRUE(test::waitUntil([&] { return m.installed().size() == 2; }, 5000));
    EXPECT_EQ(m.installed()[0], App({QStringLiteral("late.desktop"), QStringLiteral("Late")}));

    // The user's copy hides the system's application: its chip goes, its id stays.
    desktop.entry(QStringLiteral("signal.desktop"), QStringLiteral("Signal"), {}, "Hidden=true\n",
                  QStringLiteral("user"));
    ASSERT_TRUE(test::waitUntil([&] { return m.installed().size() == 1; }, 5000));
    EXPECT_EQ(settings->ignoredApps(),
              QStringList({QStringLiteral("late.desktop"), QStringLiteral("signal.desktop")}));
}

TEST_F(IgnoredAppsTest, IconsByDesktopFileIdAndWhatFindsNone) {
    AppIcons icons([folders = desktop.folders()] { return DesktopEntries::all(folders); });
    const std::optional<QIcon> found =
        icons.iconForId(QStringLiteral("org.keepassxc.KeePassXC.desktop"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name(), QStringLiteral("ixo-keys"));
    EXPECT_FALSE(found->pixmap(QSize(16, 16)).isNull());
    for (const char* id : {"signal.desktop", "KeePassXC", "org.keepassxc.KeePassXC",
                           "../system/applications/org.keepassxc.KeePassXC.desktop",
                           "applications/org.keepassxc.KeePassXC.desktop", "", "missing.desktop"})
        EXPECT_FALSE(icons.iconForId(QString::fromUtf8(id))) << id;
}

} // namespace
} // namespace ixo
