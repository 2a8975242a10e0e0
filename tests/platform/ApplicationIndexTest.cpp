// Which programs a desktop entry runs, as the processes show them, and which installed
// application a stored name (desktop file id, flatpak id or program name) stands for: links
// followed through PATH, env, flatpak and snap launch lines, launchers and unsafe names.
#include "platform/ApplicationIndex.h"

#include "pages/DesktopFolder.h"
#include "support/ProgramFolder.h"

#include <QDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

DesktopEntries::Entry application(const QString& id, const QString& exec,
                                  const QString& tryExec = {}) {
    DesktopEntries::Entry entry;
    entry.id = id;
    entry.name = id.section(QLatin1Char('.'), -2, -2);
    entry.type = QStringLiteral("Application");
    entry.exec = exec;
    entry.tryExec = tryExec;
    return entry;
}

TEST(ApplicationIndexTest, ProgramNamesAreWhatTheProcessesOfAnEntryShow) {
    test::DesktopFolder desktop; // XDG_DATA_HOME: the user's flatpak installation
    test::ProgramFolder programs;
    programs.copyOfSleep(QStringLiteral("ixo-vault"));
    // A link on PATH to a program of another name: the process shows the target's name.
    QDir(desktop.root()).mkpath(QStringLiteral("opt/notes"));
    const QString notesBinary = desktop.root() + QStringLiteral("/opt/notes/ixo-notes-bin");
    QFile::copy(programs.pathOf(QStringLiteral("ixo-vault")), notesBinary);
    programs.link(QStringLiteral("ixo-notes"), notesBinary);
    desktop.write(QStringLiteral("user/flatpak/app/org.example.Chat/current/active/metadata"),
                  "[Runtime]\ncommand=not-this\n\n[Application]\nname=org.example.Chat\n"
                  "command=/app/bin/ixo-chat\n");

    struct Case {
        const char* exec;
        const char* tryExec;
        QStringList names;
    };
    const QString vault = QStringLiteral("ixo-vault");
    const QString notes = QStringLiteral("ixo-notes");
    const QString notesBin = QStringLiteral("ixo-notes-bin");
    const Case cases[] = {
        {"ixo-vault %U", "", {vault}},
        {"env GDK_BACKEND=x11 -u FOO ixo-notes --new-window", "", {notes, notesBin}},
        {"\"/opt/Signal Beta/signal-desktop\" --no-sandbox %U", "", {"signal-desktop"}},
        {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=keepassxc "
         "--file-forwarding org.keepassxc.KeePassXC @@ %f @@",
         "",
         {"keepassxc"}},
        // Without --command=, the command of the installed application's metadata.
        {"flatpak run org.example.Chat", "", {"ixo-chat"}},
        {"flatpak run org.example.Missing", "", {}},
        {"flatpak run ../../../etc", "", {}},
        {"env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/"
         "telegram-desktop_telegram-desktop.desktop /snap/bin/telegram-desktop -- %u",
         "",
         {"telegram-desktop"}},
        {"/snap/bin/office.writer %U", "", {"writer"}},
        // A shell's command line is not read; TryExec still names the program.
        {"sh -c \"ixo-vault --locked\"", "", {}},
        {"sh -c \"ixo-vault --locked\"", "ixo-vault", {vault}},
        {"ixo-vault", "ixo-notes", {vault, notes, notesBin}},
        {"", "", {}},
        {"\"unterminated", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        const DesktopEntries::Entry entry =
            application(QStringLiteral("test.desktop"), QString::fromUtf8(c.exec),
                        QString::fromUtf8(c.tryExec));
        EXPECT_EQ(DesktopEntries::programNames(entry), c.names);
    }
}

TEST(ApplicationIndexTest, ANameStandsForAnApplicationByIdFlatpakIdOrProgram) {
    test::ProgramFolder programs; // nothing of the machine's PATH is found under these names
    DesktopEntries::Entry hidden =
        application(QStringLiteral("org.example.Gone.desktop"), QStringLiteral("ixo-gone"));
    hidden.hidden = true;
    DesktopEntries::Entry site =
        application(QStringLiteral("org.example.Site.desktop"), QStringLiteral("ixo-site"));
    site.type = QStringLiteral("Link");
    DesktopEntries::Entry helper = application(QStringLiteral("org.example.Helper.desktop"),
                                               QStringLiteral("ixo-shared --helper"));
    helper.noDisplay = true;
    const ApplicationIndex index({
        application(QStringLiteral("org.keepassxc.KeePassXC.desktop"),
                    QStringLiteral("ixo-keepassxc %f")),
        application(QStringLiteral("org.telegram.desktop.desktop"),
                    QStringLiteral("flatpak run --command=ixo-telegram org.telegram.desktop")),
        helper,
        application(QStringLiteral("org.example.Shared.desktop"), QStringLiteral("ixo-shared")),
        hidden,
        site,
    });

    struct Case {
        const char* name;
        const char* found;
    };
    const Case cases[] = {
        {"org.keepassxc.KeePassXC.desktop", "org.keepassxc.KeePassXC.desktop"},
        {"ixo-keepassxc", "org.keepassxc.KeePassXC.desktop"},
        {"org.telegram.desktop", "org.telegram.desktop.desktop"},
        {"ixo-telegram", "org.telegram.desktop.desktop"},
        // Two entries run one program: the one the menus show.
        {"ixo-shared", "org.example.Shared.desktop"},
        {"org.example.Helper.desktop", "org.example.Helper.desktop"},
        // Deleted entries and links are no applications.
        {"org.example.Gone.desktop", nullptr},
        {"ixo-gone", nullptr},
        {"org.example.Site.desktop", nullptr},
        {"com.1password.1password", nullptr},
        {"../org.keepassxc.KeePassXC.desktop", nullptr},
        {"applications/org.keepassxc.KeePassXC.desktop", nullptr},
        {"  ", nullptr},
        {"flatpak", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = index.find(QString::fromUtf8(c.name));
        EXPECT_EQ(found ? found->id.toStdString() : std::string(), c.found ? c.found : "");
    }

    const QSet<QString> expected{
        QStringLiteral("org.keepassxc.KeePassXC.desktop"),
        QStringLiteral("ixo-keepassxc"),
        QStringLiteral("org.telegram.desktop"),
        QStringLiteral("ixo-telegram"),
        QStringLiteral("com.apple.MobileSMS"),
    };
    EXPECT_EQ(index.programsOf({QStringLiteral("org.keepassxc.KeePassXC.desktop"),
                                QStringLiteral("org.telegram.desktop"),
                                QStringLiteral("com.apple.MobileSMS"), QString()}),
              expected);
}

} // namespace
} // namespace ixo
