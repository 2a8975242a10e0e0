// The General, Models and Permissions panes on the offscreen platform. Pictures of the settings
// sheet with each pane open, light and dark, and of the General pane's update row while the
// updater checks, has a release ready and has failed, compared with checked-in pictures. Then
// each pane alone over real settings in a temporary file: a click on each switch, menu item and
// segment writes its key, as the next launch reads it; the custom model id typed and used;
// the chime heard once per change, never on showing the pane, and restarted by its button.
#include "pages/GeneralPaneModel.h"
#include "qml/WindowTypes.h"
#include "qml/window/SettingsWindowController.h"
#include "support/EventLoop.h"
#include "support/FakeAppearance.h"
#include "support/FakeAudioBackend.h"
#include "support/FakePermissionProbes.h"
#include "support/FakeUpdater.h"
#include "support/Golden.h"
#include "support/MainWindowContent.h"
#include "support/MainWindowServices.h"
#include "support/QmlScene.h"
#include "support/SchemeName.h"
#include "support/SettingsOnDisk.h"
#include "support/TestOutput.h"
#include "voice/ChimePlayer.h"
#include "window/ModelsPaneModel.h"
#include "window/PermissionsPaneModel.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;
using State = Updater::State;
using test::schemeName;

QCoro::Task<void> refreshInto(Permissions& permissions, std::shared_ptr<bool> done) {
    co_await permissions.refresh();
    *done = true;
}

void refresh(Permissions& permissions) {
    auto done = std::make_shared<bool>(false);
    auto running = refreshInto(permissions, done);
    ASSERT_TRUE(test::waitUntil([&] { return *done; }));
}

// ---- The sheet with each pane ------------------------------------------------------------------

class SettingsSheetPanesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        ASSERT_TRUE(services.folder.isValid());
        services.startSignedIn(QStringLiteral("view-access"));
        ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
        // The microphone allowed, the other two not: both looks of a permission row.
        services.probes->set(true, false, false, false);
        refresh(services.permissions);
    }

    void open(SettingsPane pane) {
        services.router->setPane(pane);
        window = std::make_unique<SettingsWindowController>(services.parts());
        ASSERT_TRUE(test::waitForContent(*window)) << window->errors().toStdString();
        window->window().resize(QSize(1060, 720));
        window->present();
        ASSERT_TRUE(test::waitUntil([&] { return window->window().isExposed(); }));
        // The sheet and its pane are made between frames.
        ASSERT_TRUE(
            test::waitUntil([&] { return test::loadersSettled(window->window().contentItem()); }));
    }

    QQuickItem* item(const QString& name) const {
        return qobject_cast<QQuickItem*>(test::findInItems(window->content(), name));
    }

    // Grabs until two pictures in a row agree: the fades of the sheet are over.
    QImage settled() {
        QImage last = window->window().grabWindow();
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const QImage now = window->window().grabWindow();
                const bool same = now == last;
                last = now;
                return same;
            },
            5000));
        return last;
    }

    void expectPicture(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        const QImage picture = settled();
        picture.save(test::outputPath(name + QStringLiteral(".png")));
        EXPECT_TRUE(test::matchesGolden(picture, name));
    }

    test::MainWindowServices services;
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(SettingsSheetPanesTest, EachPaneInBothAppearances) {
    const std::pair<SettingsPane, const char*> panes[] = {
        {SettingsPane::General, "general"},
        {SettingsPane::Models, "models"},
        {SettingsPane::Permissions, "permissions"}};
    for (const Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        services.appearance.setScheme(scheme);
        for (const auto& [pane, name] : panes) {
            open(pane);
            if (HasFatalFailure()) return;
            EXPECT_NE(item(QStringLiteral("ixo.paneSlot.") + QString::fromLatin1(name)), nullptr);
            expectPicture(
                QStringLiteral("main-sheet-%1-%2").arg(QLatin1String(name), schemeName(scheme)));
            window.reset();
        }
    }
}

TEST_F(SettingsSheetPanesTest, TheUpdateRowWhileCheckingReadyAndFailed) {
    struct Case {
        const char* name;
        State state;
        const char* version;
        const char* summary;
        const char* button; // none: the progress ring alone
    };
    const Case cases[] = {
        {"checking", State::checking, "", nullptr, nullptr},
        {"ready", State::ready, "1.5.0", nullptr, "restartButton"},
        {"failed", State::failed, "", "Couldn't check for updates: the server didn't answer.",
         "checkButton"},
    };
    const QString buttons[] = {QStringLiteral("restartButton"), QStringLiteral("downloadButton"),
                               QStringLiteral("checkButton")};
    for (const Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        services.appearance.setScheme(scheme);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            services.updater.set(c.state, QString::fromUtf8(c.version),
                                 c.summary ? QString::fromUtf8(c.summary) : QString());
            open(SettingsPane::General);
            if (HasFatalFailure()) return;
            // The update card at the foot of the pane, in view.
            auto* scroller = qobject_cast<QQuickItem*>(
                test::findInItems(window->content(), QStringLiteral("ixo.sheet.detail")));
            ASSERT_NE(scroller, nullptr);
            QQuickItem* flickable = nullptr;
            for (QQuickItem* child : scroller->childItems())
                if (child->inherits("QQuickFlickable")) flickable = child;
            ASSERT_NE(flickable, nullptr);
            flickable->setProperty("contentY", flickable->property("contentHeight").toReal() -
                                                   flickable->height());
            QQuickItem* ring = item(QStringLiteral("updateProgress"));
            ASSERT_NE(ring, nullptr);
            EXPECT_EQ(ring->isVisible(), c.button == nullptr);
            // Held still for the picture.
            ring->setProperty("spinning", false);
            for (const QString& button : buttons)
                EXPECT_EQ(item(button)->isVisible(), c.button && button == QLatin1String(c.button))
                    << button.toStdString();
            expectPicture(QStringLiteral("main-sheet-general-%1-%2")
                              .arg(QLatin1String(c.name), schemeName(scheme)));
            window.reset();
        }
    }
}

// ---- Each pane alone over real settings --------------------------------------------------------

class PaneClicksTest : public ::testing::Test {
protected:
    PaneClicksTest() { qml::ThemeForeign::setInstance(&theme); }
    ~PaneClicksTest() override { qml::ThemeForeign::setInstance(nullptr); }

    template <typename Model, typename... Args> Model& own(Args&&... args) {
        auto made = std::make_unique<Model>(std::forward<Args>(args)...);
        Model& model = *made;
        models.push_back(std::move(made));
        return model;
    }

    QString file() const { return folder.filePath(QStringLiteral("Ixo.conf")); }
    QVariant onDisk(const char* key) const {
        return test::settingOnDisk(file(), QString::fromLatin1(key));
    }

    // The pane `type` (with its model as `pane`) in a window tall enough for all of it.
    void load(const char* type, QObject* model) {
        scene = std::make_unique<test::QmlScene>(QSize(760, 1700));
        const QByteArray qml = QByteArrayLiteral("import QtQuick\nimport Ixo\nRectangle {\n"
                                                 "    required property QtObject pane\n"
                                                 "    color: Theme.panel\n    ") +
                               type +
                               QByteArrayLiteral(" { x: 32; y: 24; width: parent.width - 64;"
                                                 " pane: parent.pane }\n}\n");
        ASSERT_TRUE(scene->load(qml, {{QStringLiteral("pane"), QVariant::fromValue(model)}}))
            << scene->errors().toStdString();
        scene->show();
        scene->grab();
    }

    QQuickItem* item(const QString& name) const {
        auto* found = scene->find<QQuickItem>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static QPointF centre(QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }
    void click(const QString& name) {
        if (QQuickItem* found = item(name)) {
            scene->click(centre(found));
            scene->grab();
        }
    }
    // Opens the drop-down and clicks the menu line titled `title`.
    void choose(const QString& dropdownName, const QString& title) {
        QQuickItem* dropdown = item(dropdownName);
        ASSERT_NE(dropdown, nullptr);
        scene->click(centre(dropdown));
        scene->grab(); // lays the menu out
        QObject* menu = dropdown->findChild<QObject*>(QStringLiteral("menu"));
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry),
                                      Q_ARG(int, i));
            if (entry && entry->property("text").toString() == title) {
                scene->click(centre(entry));
                scene->grab();
                return;
            }
        }
        FAIL() << "no menu line " << title.toStdString();
    }
    struct MenuLine {
        QString text;
        bool checked = false;
        bool operator==(const MenuLine&) const = default;
        friend void PrintTo(const MenuLine& line, std::ostream* out) {
            *out << line.text.toStdString() << (line.checked ? " (checked)" : "");
        }
    };
    // Opens the drop-down and reads its menu as drawn: each line's text and whether a check
    // mark shows beside it; then closes it.
    std::vector<MenuLine> openMenu(const QString& dropdownName) {
        std::vector<MenuLine> lines;
        QQuickItem* dropdown = item(dropdownName);
        if (!dropdown) return lines;
        scene->click(centre(dropdown));
        scene->grab();
        QObject* menu = dropdown->findChild<QObject*>(QStringLiteral("menu"));
        EXPECT_NE(menu, nullptr);
        if (!menu) return lines;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry),
                                      Q_ARG(int, i));
            if (!entry || !entry->isVisible()) continue;
            auto* mark = entry->property("indicator").value<QQuickItem*>();
            lines.push_back({entry->property("text").toString(),
                             mark && mark->isVisible() && mark->opacity() > 0});
        }
        QMetaObject::invokeMethod(menu, "close");
        scene->grab();
        return lines;
    }
    void type(const QString& text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(&scene->window(), &press);
        }
    }
    void key(int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene->window(), &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene->window(), &release);
    }
    QStringList sounds() const { return audio->events.filter(QStringLiteral("play")); }

    QTemporaryDir folder;
    test::FakeAppearance appearance{Scheme::Light};
    Theme theme{appearance};
    Settings settings{
        std::make_unique<QSettings>(file(), QSettings::IniFormat),
        Settings::Environment{[] { return QString(); },
                              LoginItem(folder.filePath(QStringLiteral("autostart")))}};
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    Permissions permissions{probes};
    std::shared_ptr<test::FakeAudioBackend> audio = std::make_shared<test::FakeAudioBackend>();
    ChimePlayer chimes{audio};
    test::FakeUpdater updater;
    // The panes' models, made by own(): they go after the scene that shows them. A model gone
    // before its view leaves the view's bindings and deferred deletions calling into it, in a
    // later test.
    std::vector<std::unique_ptr<QObject>> models;
    std::unique_ptr<test::QmlScene> scene;
};

TEST_F(PaneClicksTest, GeneralPaneClicksWriteTheirKeys) {
    auto& model = own<GeneralPaneModel>(
        GeneralPaneModel::Parts{&settings, nullptr, &chimes, &updater, &permissions});
    load("GeneralPane", &model);
    ASSERT_FALSE(HasFatalFailure());

    // The battery switch takes no click while the wake phrase is off.
    click(QStringLiteral("wakeOnBatterySwitch"));
    EXPECT_FALSE(onDisk("wakeOnBattery").isValid());

    struct Switch {
        const char* name;
        const char* key;
        bool before;
    };
    const Switch switches[] = {
        {"fallbackHotkeySwitch", "fallbackHotkey", true},
        {"wakeWordSwitch", "wakeWord", false},
        {"wakeOnBatterySwitch", "wakeOnBattery", false},
        {"confirmRiskySwitch", "confirmRisky", true},
        {"autoSignInSwitch", "autoSignIn", true},
        {"ixoPointerSwitch", "ixoPointer", true},
        {"launchAtLoginSwitch", "launchAtLogin", true},
        {"autoUpdateSwitch", "autoUpdate", true},
        {"playChimeSwitch", "playChime", true},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.name);
        click(QString::fromLatin1(s.name));
        EXPECT_EQ(onDisk(s.key), QVariant(!s.before).toString());
    }
    // The chime is off now: its chooser takes nothing.
    EXPECT_FALSE(item(QStringLiteral("chimeChooser"))->isEnabled());
    EXPECT_EQ(item(QStringLiteral("chimeChooser"))->opacity(), 0.5);
    click(QStringLiteral("playChimeButton"));
    EXPECT_EQ(sounds(), QStringList());
    click(QStringLiteral("playChimeSwitch"));
    EXPECT_EQ(onDisk("playChime"), QStringLiteral("true"));

    choose(QStringLiteral("triggerDropdown"), QStringLiteral("Double-tap Fn"));
    EXPECT_EQ(onDisk("trigger"), QStringLiteral("fn"));
    EXPECT_EQ(item(QStringLiteral("shortcutRow"))->property("subtitle").toString(),
              QStringLiteral("Double-tap Fn, then just speak."));
    choose(QStringLiteral("idleDropdown"), QStringLiteral("1 minute"));
    EXPECT_EQ(onDisk("idleTimeout").toDouble(), 60);
    choose(QStringLiteral("chimeDropdown"), QStringLiteral("Music Box"));
    EXPECT_EQ(onDisk("chimeSound"), QStringLiteral("musicBox"));
    EXPECT_EQ(item(QStringLiteral("chimeRow"))->property("subtitle").toString(),
              QStringLiteral("Three tiny, twinkly notes"));

    // Every keystroke is stored.
    item(QStringLiteral("nameField"))->forceActiveFocus();
    type(QStringLiteral("Al"));
    EXPECT_EQ(onDisk("userName"), QStringLiteral("Al"));
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(onDisk("userName"), QString());

    Settings next{std::make_unique<QSettings>(file(), QSettings::IniFormat)};
    EXPECT_EQ(next.chime(), Chime(Chime::musicBox));
    EXPECT_EQ(next.idleTimeout(), 60);
    EXPECT_TRUE(next.wakeWord());
    EXPECT_FALSE(next.launchAtLogin());
}

TEST_F(PaneClicksTest, TheShortcutMenuNamesTheKeysOfAPcKeyboard) {
    // Each line names the key the double tap is watched on: Alt (option), Super (command).
    settings.setTrigger(TriggerKey::command);
    auto& model = own<GeneralPaneModel>(
        GeneralPaneModel::Parts{&settings, nullptr, &chimes, &updater, &permissions});
    load("GeneralPane", &model);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(item(QStringLiteral("triggerDropdown"))->property("title").toString(),
              QStringLiteral("Double-tap Super"));
    EXPECT_EQ(item(QStringLiteral("shortcutRow"))->property("subtitle").toString(),
              QStringLiteral("Double-tap Super, then just speak."));
    const std::vector<MenuLine> expected{
        {QStringLiteral("Double-tap Alt"), false},
        {QStringLiteral("Double-tap Super"), true},
        {QStringLiteral("Double-tap Ctrl"), false},
        {QStringLiteral("Double-tap \u21E7 Shift"), false},
        {QStringLiteral("Double-tap Fn"), false},
    };
    EXPECT_EQ(openMenu(QStringLiteral("triggerDropdown")), expected);

    // The stored values stay what they were.
    choose(QStringLiteral("triggerDropdown"), QStringLiteral("Double-tap Alt"));
    EXPECT_EQ(onDisk("trigger"), QStringLiteral("option"));
    scene.reset();
}

TEST_F(PaneClicksTest, AnIdleTimeOutOffTheListShowsItsSecondsAndStays) {
    settings.setIdleTimeout(25);
    auto& model = own<GeneralPaneModel>(
        GeneralPaneModel::Parts{&settings, nullptr, &chimes, &updater, &permissions});
    load("GeneralPane", &model);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(item(QStringLiteral("idleDropdown"))->property("title").toString(),
              QStringLiteral("25 seconds"));
    EXPECT_EQ(onDisk("idleTimeout").toDouble(), 25);
}

TEST_F(PaneClicksTest, TheChimeSoundsOncePerChangeNeverOnShowingAndRestartsOnPlay) {
    auto& model = own<GeneralPaneModel>(
        GeneralPaneModel::Parts{&settings, nullptr, &chimes, &updater, &permissions});
    load("GeneralPane", &model);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(sounds(), QStringList());

    choose(QStringLiteral("chimeDropdown"), QStringLiteral("Glass"));
    EXPECT_EQ(sounds().size(), 1);
    // Choosing the chime already chosen changes nothing and plays nothing.
    choose(QStringLiteral("chimeDropdown"), QStringLiteral("Glass"));
    EXPECT_EQ(sounds().size(), 1);

    audio->events.clear();
    click(QStringLiteral("playChimeButton"));
    click(QStringLiteral("playChimeButton"));
    ASSERT_EQ(sounds().size(), 2);
    EXPECT_EQ(sounds()[0], sounds()[1]);
    EXPECT_EQ(audio->events.mid(audio->events.indexOf(sounds()[0]) + 1, 2),
              (QStringList{QStringLiteral("stop sound"), sounds()[1]}));

    // A pane that was shown and let go of stays silent when the chime changes later.
    scene.reset();
    audio->events.clear();
    settings.setChime(Chime::harp);
    EXPECT_EQ(sounds(), QStringList());
}

TEST_F(PaneClicksTest, ModelsPaneClicksWriteTheirKeysAndTakeACustomId) {
    auto& model = own<ModelsPaneModel>(settings);
    load("ModelsPane", &model);
    ASSERT_FALSE(HasFatalFailure());

    struct Switch {
        const char* name;
        const char* key;
    };
    for (const Switch& s :
         {Switch{"directVoiceSwitch", "directVoice"}, Switch{"ultraFastSwitch", "ultraFast"},
          Switch{"instantActionsSwitch", "instantActions"}}) {
        SCOPED_TRACE(s.name);
        click(QString::fromLatin1(s.name));
        EXPECT_EQ(onDisk(s.key), QStringLiteral("true"));
    }
    click(QStringLiteral("ultraFastSwitch"));
    EXPECT_EQ(onDisk("ultraFast"), QStringLiteral("false"));

    struct Choice {
        const char* dropdown;
        const char* title;
        const char* key;
        const char* value;
    };
    const Choice choices[] = {
        {"voiceModelDropdown", "GPT-Live 1", "voiceModel", "gpt-live-1"},
        {"voiceDropdown", "Cedar", "voice", "cedar"},
        {"agentDropdown", "Claude Sonnet 5.5", "agentModel", "claude-sonnet-5-5"},
        {"memoryModelDropdown", "GPT-6.1 Terra", "memoryModel", "gpt-6.1-terra"},
        {"workflowModelDropdown", "GPT-6 Astra", "workflowModel", "gpt-6-astra"},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.dropdown);
        choose(QString::fromLatin1(c.dropdown), QString::fromUtf8(c.title));
        EXPECT_EQ(onDisk(c.key), QString::fromUtf8(c.value));
    }
    EXPECT_EQ(item(QStringLiteral("agentRow"))->property("subtitle").toString(),
              QStringLiteral("Anthropic · Quick and capable"));

    const QStringList levels{"none", "low", "medium", "high"};
    for (int i : {3, 0, 2}) {
        auto* segment = qobject_cast<QQuickItem*>(test::findInItems(
            item(QStringLiteral("reasoningSegments")), QStringLiteral("segment%1").arg(i)));
        ASSERT_NE(segment, nullptr);
        scene->click(centre(segment));
        EXPECT_EQ(onDisk("reasoningEffort"), levels[i]);
    }

    // The custom row comes with the menu's extra line; Return uses the typed id.
    EXPECT_FALSE(model.customRowShown());
    choose(QStringLiteral("agentDropdown"), QStringLiteral("Custom model ID…"));
    EXPECT_TRUE(model.customRowShown());
    EXPECT_FALSE(item(QStringLiteral("useCustomButton"))->isEnabled());
    item(QStringLiteral("customField"))->forceActiveFocus();
    type(QStringLiteral("   "));
    EXPECT_FALSE(item(QStringLiteral("useCustomButton"))->isEnabled());
    key(Qt::Key_Return);
    EXPECT_EQ(onDisk("agentModel"), QStringLiteral("claude-sonnet-5-5"));
    type(QStringLiteral("gemini-next "));
    EXPECT_TRUE(item(QStringLiteral("useCustomButton"))->isEnabled());
    key(Qt::Key_Return);
    EXPECT_EQ(onDisk("agentModel"), QStringLiteral("gemini-next"));
    EXPECT_EQ(item(QStringLiteral("customField"))->property("text").toString(), QString());
    EXPECT_EQ(item(QStringLiteral("customField"))->property("placeholder").toString(),
              QStringLiteral("gemini-next"));
    EXPECT_EQ(item(QStringLiteral("agentDropdown"))->property("title").toString(),
              QStringLiteral("gemini-next"));
    EXPECT_EQ(item(QStringLiteral("agentRow"))->property("subtitle").toString(),
              QStringLiteral("Google · Custom model"));
    scene.reset(); // before the model it shows
}

TEST_F(PaneClicksTest, EachModelMenuShowsOneCheckMarkOnTheStoredModel) {
    auto& model = own<ModelsPaneModel>(settings);
    load("ModelsPane", &model);
    ASSERT_FALSE(HasFatalFailure());
    const auto checkedLines = [&](const QString& dropdown) {
        QStringList checked;
        for (const MenuLine& line : openMenu(dropdown))
            if (line.checked) checked << line.text;
        return checked;
    };
    struct Case {
        const char* dropdown;
        const char* stored;
        const char* other;
    };
    const Case cases[] = {
        {"agentDropdown", "GPT-6.1 Terra", "Gemini 4 Argon"},
        {"memoryModelDropdown", "GPT-6 Luna", "GPT-6.1 Terra"},
        {"workflowModelDropdown", "GPT-6.1 Sol", "GPT-6.1 Terra"},
        {"voiceDropdown", "Marin", "Cedar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropdown);
        const QString dropdown = QString::fromLatin1(c.dropdown);
        EXPECT_EQ(checkedLines(dropdown), QStringList{QString::fromUtf8(c.stored)});
        // Chosen, closed and opened again: the mark has moved, none is left behind.
        choose(dropdown, QString::fromUtf8(c.other));
        EXPECT_EQ(checkedLines(dropdown), QStringList{QString::fromUtf8(c.other)});
        EXPECT_EQ(checkedLines(dropdown), QStringList{QString::fromUtf8(c.other)});
    }
    // A custom id is no line of the menu, and "Custom model ID…" is a command: no mark at all.
    settings.setAgentModel(QStringLiteral("gemini-next"));
    scene->grab();
    EXPECT_EQ(checkedLines(QStringLiteral("agentDropdown")), QStringList());
    scene.reset();
}

TEST_F(PaneClicksTest, PermissionButtonsAskAndTheRowsTurnIntoAllowed) {
    probes->set(false, false, false, false);
    refresh(permissions);
    auto& model = own<PermissionsPaneModel>(permissions);
    load("PermissionsPane", &model);
    ASSERT_FALSE(HasFatalFailure());
    // This desktop keeps no grant to reset: no card.
    EXPECT_FALSE(item(QStringLiteral("resetCard"))->isVisible());

    auto* row = item(QStringLiteral("permissionRow0"));
    ASSERT_NE(row, nullptr);
    auto* allow = qobject_cast<QQuickItem*>(test::findInItems(row, QStringLiteral("allowButton")));
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(row->property("iconTint").value<QColor>(), theme.warning());
    scene->click(centre(allow));
    EXPECT_TRUE(
        test::waitUntil([&] { return probes->count(QStringLiteral("open Microphone")) == 1; }));

    // Granted in the desktop's settings meanwhile: the next refresh turns the row.
    probes->set(true, false, false, false);
    refresh(permissions);
    EXPECT_EQ(row->property("iconTint").value<QColor>(), theme.success());
    auto* allowed =
        qobject_cast<QQuickItem*>(test::findInItems(row, QStringLiteral("allowedLabel")));
    ASSERT_NE(allowed, nullptr);
    EXPECT_TRUE(test::waitUntil([&] {
        scene->grab();
        return allowed->opacity() == 1 && !allow->isVisible();
    }));

    // Where grants can be reset, the card shows while Accessibility or Screen Recording is
    // missing, and its button resets them.
    probes->setKeepsGrants(true);
    auto& resettable = own<PermissionsPaneModel>(permissions);
    load("PermissionsPane", &resettable);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(item(QStringLiteral("resetCard"))->isVisible());
    click(QStringLiteral("resetButton"));
    EXPECT_TRUE(
        test::waitUntil([&] { return probes->count(QStringLiteral("reset PostEvent")) == 1; }));
}

} // namespace
} // namespace ixo
