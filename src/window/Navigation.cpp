#include "window/Navigation.h"

namespace ixo {

namespace {

struct PageText {
    MainPage page;
    const char* raw;
    const char* title;
    const char* icon;
    const char* subtitle; // null: no page header
};

const PageText pageTexts[] = {
    {MainPage::Home, "home", "Home", "house", nullptr},
    {MainPage::Workflows, "workflows", "Workflows", "point.3.connected.trianglepath.dotted",
     "Teach Ixo a task once. After that, one sentence is enough."},
    {MainPage::Automations, "automations", "Automations", "clock.arrow.circlepath",
     "Tell Ixo what to do and when. It does it by itself, on time, while you get on with your "
     "day."},
    {MainPage::Memory, "memory", "Memory", "brain.head.profile",
     "Ixo learns about you as you talk, so it gets more helpful over time."},
};

struct PaneText {
    SettingsPane pane;
    const char* raw;
    const char* title;
    const char* subtitle;
    const char* icon;
};

const PaneText paneTexts[] = {
    {SettingsPane::General, "general", "General", "How you start Ixo and how it behaves.",
     "slider.horizontal.3"},
    {SettingsPane::Models, "models", "Models", "The OpenAI models behind Ixo's voice and hands.",
     "cpu"},
    {SettingsPane::Permissions, "permissions", "Permissions",
     "Ixo needs these to hear you, see your screen and use your mouse and keyboard.",
     "lock.shield"},
    {SettingsPane::Account, "account", "Account", "The account you sign in to Ixo with.",
     "person.crop.circle"},
    {SettingsPane::Privacy, "privacy", "Data and privacy",
     "What Ixo sends to OpenAI, and what stays on your computer.", "hand.raised"},
};

const PageText& textOf(MainPage page) {
    return pageTexts[int(page)];
}

const PaneText& textOf(SettingsPane pane) {
    return paneTexts[int(pane)];
}

} // namespace

namespace Pages {

const QList<MainPage>& all() {
    static const QList<MainPage> pages{MainPage::Home, MainPage::Workflows, MainPage::Automations,
                                       MainPage::Memory};
    return pages;
}

QString rawValue(MainPage page) {
    return QString::fromLatin1(textOf(page).raw);
}

std::optional<MainPage> fromRawValue(const QString& raw) {
    for (const PageText& text : pageTexts)
        if (raw == QLatin1String(text.raw)) return text.page;
    return std::nullopt;
}

QString title(MainPage page) {
    return QString::fromLatin1(textOf(page).title);
}

std::optional<QString> subtitle(MainPage page) {
    const char* text = textOf(page).subtitle;
    if (text == nullptr) return std::nullopt;
    return QString::fromLatin1(text);
}

QString icon(MainPage page) {
    return QString::fromLatin1(textOf(page).icon);
}

} // namespace Pages

namespace Panes {

const QList<SettingsPane>& all() {
    static const QList<SettingsPane> panes{SettingsPane::General, SettingsPane::Models,
                                           SettingsPane::Permissions, SettingsPane::Account,
                                           SettingsPane::Privacy};
    return panes;
}

QString rawValue(SettingsPane pane) {
    return QString::fromLatin1(textOf(pane).raw);
}

std::optional<SettingsPane> fromRawValue(const QString& raw) {
    for (const PaneText& text : paneTexts)
        if (raw == QLatin1String(text.raw)) return text.pane;
    return std::nullopt;
}

QString title(SettingsPane pane) {
    return QString::fromLatin1(textOf(pane).title);
}

QString subtitle(SettingsPane pane) {
    return QString::fromLatin1(textOf(pane).subtitle);
}

QString icon(SettingsPane pane) {
    return QString::fromLatin1(textOf(pane).icon);
}

const QList<Group>& groups() {
    static const QList<Group> list{
        {QStringLiteral("Settings"),
         {SettingsPane::General, SettingsPane::Models, SettingsPane::Permissions}},
        {QStringLiteral("Account"), {SettingsPane::Account, SettingsPane::Privacy}},
    };
    return list;
}

} // namespace Panes

} // namespace ixo
