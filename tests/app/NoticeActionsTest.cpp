// What the program's own notices offer, and what pressing it does: a notice offers a click only
// where the click does what "Open" says, and a start says how to reach Ixo in one notice that
// is true when it is shown. The OnPrivateBus suite runs against a notification server of our
// own inside tests/support/with-session-bus (CTest: NotifierPrivateBusTest).
#include "app/KeptSettingsNotice.h"
#include "app/Notifier.h"
#include "app/NotifierNotices.h"
#include "app/ReachNotice.h"
#include "base/AppPaths.h"
#include "base/SettingsFile.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/LogFolder.h"
#include "support/RecordingDesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ixo;

namespace {

using Call = test::FakeNotificationServer::Call;
using Reopen = ReachNotice::Reopen;

const QStringList clickOnly{Notifier::defaultAction, QStringLiteral("Open")};

class NoticeActionsOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray sandbox = qgetenv("IXO_SESSION_BUS_SANDBOX");
        ASSERT_FALSE(sandbox.isEmpty()) << "run through tests/support/with-session-bus";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        Notifier::setDisabled(false);
        ASSERT_TRUE(server.start()) << "cannot own org.freedesktop.Notifications";
        notifier.registerKind(QStringLiteral("marker"), {},
                              [this](const QString&, const auto&) { ++markers; });
    }
    void TearDown() override { AppPaths::overrideSupport(QString()); }

    // The next notification posted, as the server has it.
    Call awaitCall() {
        const qsizetype next = server.calls().size();
        [&] { ASSERT_TRUE(test::waitUntil([&] { return server.calls().size() > next; })); }();
        return server.calls().size() > next ? server.calls().at(next) : Call{};
    }

    // Every answer pressed so far has been handled: a marker's click, pressed after them,
    // comes back after them.
    void settle() {
        const int before = markers;
        notifier.post(QStringLiteral("marker"), QStringLiteral("m"), QStringLiteral("marker"),
                      QStringLiteral("b"), false);
        server.invoke(awaitCall().id, Notifier::defaultAction);
        ASSERT_TRUE(test::waitUntil([&] { return markers > before; }));
    }

    test::LogFolder folder;
    test::FakeNotificationServer server;
    Notifier notifier{QDBusConnection::sessionBus()};
    int markers = 0;
};

} // namespace

// The settings kept aside at the last run, and another copy kept while this one runs: each
// notice's "Open" opens the folder of the copy it names, through the desktop's opener.
TEST_F(NoticeActionsOnPrivateBus, OpenOnAKeptSettingsNoticeOpensTheFolderOfTheCopyItNames) {
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("config/Ixo")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("elsewhere")));
    const QString atStart = folder.filePath(QStringLiteral("config/Ixo/Ixo.conf.unusable"));
    const QString whileRunning = folder.filePath(QStringLiteral("elsewhere/Ixo.conf.kept"));
    auto store = std::make_unique<QSettings>(folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")),
                                             QSettings::IniFormat);
    store->setValue(Settings::keptAsideKey, atStart);
    Settings settings(std::move(store));
    const auto opener = std::make_shared<test::RecordingDesktopOpener>();

    KeptSettingsNotice::follow(settings, notifier, opener);
    const Call started = awaitCall();
    EXPECT_EQ(started.summary, QStringLiteral("Ixo started with its default settings"));
    EXPECT_TRUE(started.body.contains(atStart)) << started.body.toStdString();
    EXPECT_EQ(started.actions, clickOnly);
    Q_EMIT settings.fileKeptAside(whileRunning);
    const Call saved = awaitCall();
    EXPECT_EQ(saved.summary, QStringLiteral("Ixo saved its settings afresh"));
    EXPECT_EQ(saved.actions, clickOnly);

    server.invoke(started.id, Notifier::defaultAction);
    settle();
    EXPECT_EQ(opener->opened,
              (QList<QUrl>{QUrl::fromLocalFile(folder.filePath(QStringLiteral("config/Ixo")))}));
    server.invoke(saved.id, Notifier::defaultAction);
    settle();
    ASSERT_EQ(opener->opened.size(), 2);
    EXPECT_EQ(opener->opened.last(),
              QUrl::fromLocalFile(folder.filePath(QStringLiteral("elsewhere"))));

    // A folder that has gone since opens nothing.
    ASSERT_TRUE(QDir(folder.filePath(QStringLiteral("elsewhere"))).removeRecursively());
    server.invoke(saved.id, Notifier::defaultAction);
    settle();
    EXPECT_EQ(opener->opened.size(), 2);
}

// Settings that could not be read at the start (the user's dotfiles away) began from their
// defaults: the user hears it once, and why, with nothing to press.
TEST_F(NoticeActionsOnPrivateBus, SettingsNotReadAtTheStartAreToldWithWhy) {
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("config")));
    const QString conf = folder.filePath(QStringLiteral("config/Ixo.conf"));
    ASSERT_EQ(::symlink("../dotfiles/Ixo.conf", QFile::encodeName(conf).constData()), 0);
    Settings settings(SettingsFile::open(conf));
    ASSERT_FALSE(settings.unreadFile().isEmpty());

    KeptSettingsNotice::follow(settings, notifier,
                               std::make_shared<test::RecordingDesktopOpener>());
    const Call told = awaitCall();
    EXPECT_EQ(told.summary, QStringLiteral("Ixo started with its default settings"));
    EXPECT_TRUE(told.body.contains(settings.unreadFile())) << told.body.toStdString();
    EXPECT_EQ(told.actions, QStringList());
    const qsizetype after = server.calls().size();
    settle();
    EXPECT_EQ(server.calls().size(), after + 1) << "told more than once";
}

// Pressing every action that each of the program's own notices offers: the way to Ixo without
// a status area opens Ixo as a new launch does; the notices that have nothing to open (a new
// launch cannot reach Ixo, a browser's pages can't be read) offer nothing to press.
TEST_F(NoticeActionsOnPrivateBus, EveryActionANoticeOffersDoesWhatItSays) {
    int reopened = 0;
    ReachNotice reach(notifier, [&] { ++reopened; });

    ReachNotice::Situation noStatusArea;
    noStatusArea.statusArea = false;
    reach.tell(noStatusArea, {});
    const Call way = awaitCall();
    EXPECT_EQ(way.summary, QStringLiteral("Ixo is running"));
    EXPECT_EQ(way.actions, clickOnly);
    server.invoke(way.id, Notifier::defaultAction);
    settle();
    EXPECT_EQ(reopened, 1);

    ReachNotice::Situation unreachable = noStatusArea;
    unreachable.unreachable = QStringLiteral("Ixo could not make its instance socket.");
    reach.tell(unreachable, {});
    EXPECT_EQ(awaitCall().actions, QStringList());
    unreadableBrowserNotices(notifier)(QStringLiteral("Restart Firefox ESR."));
    EXPECT_EQ(awaitCall().actions, QStringList());
}

// What a start says about reaching Ixo, by what is missing and what opening it again does now.
TEST(ReachNoticeTest, OneStartSaysOneTrueThingAboutReachingIxo) {
    const QString socket =
        QStringLiteral("Ixo could not make its instance socket at /run/user/1000/ixo.sock (it is "
                       "taken), so opening Ixo again cannot reach the copy that runs.");
    const struct {
        const char* name;
        bool statusArea;
        QString unreachable;
        bool launcher;
        Reopen reopen;
        bool toldBefore;
        // The notice's title, or nothing said; the phrases its body has and has not.
        QString title;
        QStringList says;
        QStringList never;
    } cases[] = {
        {"status area, reachable", true, {}, true, Reopen::Talk, false, {}, {}, {}},
        {"told before", false, {}, true, Reopen::Talk, true, {}, {}, {}},
        {"signed in, no status area",
         false,
         {},
         true,
         Reopen::Talk,
         false,
         QStringLiteral("Ixo is running"),
         {QStringLiteral("no status area"), QStringLiteral("Open Ixo again to talk to it."),
          QStringLiteral("Right-click Ixo where you start your apps"),
          QStringLiteral("ixo ixo://settings")},
         {}},
        {"in the tour",
         false,
         {},
         true,
         Reopen::Tour,
         false,
         QStringLiteral("Ixo is running"),
         {QStringLiteral("Open Ixo again to come back to its welcome tour.")},
         {QStringLiteral("talk to it")}},
        {"signed out",
         false,
         {},
         true,
         Reopen::SignIn,
         false,
         QStringLiteral("Ixo is running"),
         {QStringLiteral("Open Ixo again to sign in.")},
         {QStringLiteral("talk to it")}},
        {"window on screen",
         false,
         {},
         true,
         Reopen::Window,
         false,
         QStringLiteral("Ixo is running"),
         {QStringLiteral("Open Ixo again to bring its window forward.")},
         {QStringLiteral("talk to it")}},
        {"no microphone",
         false,
         {},
         true,
         Reopen::Microphone,
         false,
         QStringLiteral("Ixo is running"),
         {QStringLiteral("Open Ixo again to let it use the microphone.")},
         {QStringLiteral("talk to it")}},
        {"no launcher entry",
         false,
         {},
         false,
         Reopen::Talk,
         false,
         QStringLiteral("Ixo is running"),
         {QStringLiteral("ixo ixo://settings"), QStringLiteral("ixo --quit")},
         {QStringLiteral("Right-click"), QStringLiteral("launcher")}},
        {"unreachable, status area",
         true,
         socket,
         true,
         Reopen::Talk,
         true,
         QStringLiteral("Ixo cannot be reached by a new launch"),
         {socket},
         {QStringLiteral("no status area"), QStringLiteral("Open Ixo again")}},
        {"unreachable, no status area",
         false,
         socket,
         true,
         Reopen::Talk,
         false,
         QStringLiteral("Ixo cannot be reached by a new launch"),
         {socket, QStringLiteral("no status area"), QStringLiteral("\u201cQuit Ixo\u201d"),
          QStringLiteral("ixo --quit")},
         {QStringLiteral("Open Ixo again"), QStringLiteral("ixo://settings"),
          QStringLiteral("for Settings")}},
        {"unreachable, no status area, no launcher entry",
         false,
         socket,
         false,
         Reopen::Tour,
         true,
         QStringLiteral("Ixo cannot be reached by a new launch"),
         {socket, QStringLiteral("ixo --quit")},
         {QStringLiteral("Open Ixo again"), QStringLiteral("Right-click"),
          QStringLiteral("ixo://settings")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReachNotice::Situation situation;
        situation.statusArea = c.statusArea;
        situation.unreachable = c.unreachable;
        situation.launcherActions = c.launcher;
        situation.reopen = c.reopen;
        situation.toldBefore = c.toldBefore;
        const std::optional<ReachNotice::Notice> notice = ReachNotice::noticeFor(situation);
        if (c.title.isEmpty()) {
            EXPECT_FALSE(notice) << notice->body.toStdString();
            continue;
        }
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, c.title);
        for (const QString& phrase : c.says)
            EXPECT_TRUE(notice->body.contains(phrase))
                << phrase.toStdString() << " in " << notice->body.toStdString();
        for (const QString& phrase : c.never)
            EXPECT_FALSE(notice->body.contains(phrase))
                << phrase.toStdString() << " in " << notice->body.toStdString();
        // "Open Ixo again" is said once at most, and only where a new launch reaches Ixo.
        EXPECT_LE(notice->body.count(QStringLiteral("Open Ixo again")),
                  c.unreachable.isEmpty() ? 1 : 0);
    }
}

// The launcher's menu is advised only where the launcher has Ixo's entry with its actions: the
// first "ixo.desktop" of the applications folders is the one the launcher shows, or hides.
TEST(ReachNoticeTest, TheLauncherIsAdvisedOnlyWhereItHasIxosEntry) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString user = root.filePath(QStringLiteral("user/applications"));
    const QString system = root.filePath(QStringLiteral("system/applications"));
    ASSERT_TRUE(QDir().mkpath(user) && QDir().mkpath(system));
    const auto write = [](const QString& folder, const QByteArray& body) {
        QFile file(QDir(folder).filePath(QStringLiteral("ixo.desktop")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
    };
    const QByteArray packaged = "[Desktop Entry]\nType=Application\nName=Ixo\nExec=ixo %u\n"
                                "Actions=talk;open;settings;automations;quit;\n";
    const QStringList folders{user, system};

    EXPECT_FALSE(ReachNotice::launcherOffersActions(folders)) << "no entry";
    write(system, packaged);
    EXPECT_TRUE(ReachNotice::launcherOffersActions(folders)) << "the system's";
    write(user, "[Desktop Entry]\nType=Application\nName=Ixo\nHidden=true\n");
    EXPECT_FALSE(ReachNotice::launcherOffersActions(folders)) << "removed by the user";
    write(user, "[Desktop Entry]\nType=Application\nName=Ixo\nExec=ixo %u\nActions=talk;\n");
    EXPECT_FALSE(ReachNotice::launcherOffersActions(folders)) << "without Settings and Quit";
    write(user, "[Desktop Entry]\nType=Application\nName=Ixo\nExec=ixo\nNoDisplay=true\n"
                "Actions=settings;quit;\n");
    EXPECT_FALSE(ReachNotice::launcherOffersActions(folders)) << "not in the menus";
    write(user, packaged);
    EXPECT_TRUE(ReachNotice::launcherOffersActions(folders)) << "the user's own";
}
