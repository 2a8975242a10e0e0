#include "assistant/InstantActions.h"

#include <QJsonArray>
#include <QSet>

#include <functional>

namespace ixo::InstantActions {

namespace {

const QString instructions = QStringLiteral(
    "Is the user's whole request just one of these simple actions, with nothing else to do "
    "before or after it? Choose none for anything more (typing, searching, finding something, "
    "a question, several steps), for anything that sends, deletes or buys, or when unsure. "
    "Opening an app or website counts only when that's all they want.");

// Words people put before the request itself, shared by both parsers.
const QSet<QString>& leadIns() {
    static const QSet<QString> words{
        QStringLiteral("ixo"),    QStringLiteral("hey"), QStringLiteral("ok"),
        QStringLiteral("okay"),   QStringLiteral("um"),  QStringLiteral("uh"),
        QStringLiteral("so"),     QStringLiteral("now"), QStringLiteral("just"),
        QStringLiteral("please"), QStringLiteral("can"), QStringLiteral("could"),
        QStringLiteral("would"),  QStringLiteral("you"), QStringLiteral("and"),
        QStringLiteral("then")};
    return words;
}

constexpr char32_t rightQuote = 0x2019;

// Lower-cased words, split at every code point `keep` refuses; no empty tokens.
QStringList tokens(const QString& words, const std::function<bool(char32_t)>& keep) {
    QStringList out;
    QString current;
    for (const char32_t c : words.toLower().toUcs4()) {
        if (keep(c)) {
            current.append(QString::fromUcs4(&c, 1));
        } else if (!current.isEmpty()) {
            out.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty()) out.append(current);
    return out;
}

void dropFront(QStringList& list, const QSet<QString>& words) {
    while (!list.isEmpty() && words.contains(list.first()))
        list.removeFirst();
}

void dropBack(QStringList& list, const QSet<QString>& words) {
    while (!list.isEmpty() && words.contains(list.last()))
        list.removeLast();
}

// Drops the lead-in words, then takes one of `verbs`; false when the request starts otherwise.
bool takeVerb(QStringList& list, const QSet<QString>& verbs) {
    dropFront(list, leadIns());
    if (list.isEmpty() || !verbs.contains(list.first())) return false;
    list.removeFirst();
    return true;
}

QString trimmedOf(const QString& text, const QString& characters) {
    qsizetype start = 0, end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QJsonObject choice(const QString& value, const QString& description) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("description"), description}};
}

} // namespace

const QList<Action>& actions() {
    // Browsers on this desktop take CTRL where other systems take the command key; back and
    // forward are ALT with an arrow; minimising is SUPER+H on the common desktops; the sound is
    // changed on the sound server's default output.
    static const QList<Action> table{
        {QStringLiteral("new_tab"),
         QStringLiteral("Open a new tab"),
         QStringLiteral("opened a new tab"),
         {QStringLiteral("CTRL"), QStringLiteral("T")},
         {},
         0},
        {QStringLiteral("close_tab"),
         QStringLiteral("Close the current tab"),
         QStringLiteral("closed the current tab"),
         {QStringLiteral("CTRL"), QStringLiteral("W")},
         {},
         0},
        {QStringLiteral("reopen_tab"),
         QStringLiteral("Reopen the tab that was just closed"),
         QStringLiteral("reopened the last closed tab"),
         {QStringLiteral("CTRL"), QStringLiteral("SHIFT"), QStringLiteral("T")},
         {},
         0},
        {QStringLiteral("next_tab"),
         QStringLiteral("Switch to the next tab"),
         QStringLiteral("switched to the next tab"),
         {QStringLiteral("CTRL"), QStringLiteral("TAB")},
         {},
         0},
        {QStringLiteral("previous_tab"),
         QStringLiteral("Switch to the previous tab"),
         QStringLiteral("switched to the previous tab"),
         {QStringLiteral("CTRL"), QStringLiteral("SHIFT"), QStringLiteral("TAB")},
         {},
         0},
        {QStringLiteral("back"),
         QStringLiteral("Go back a page"),
         QStringLiteral("went back a page"),
         {QStringLiteral("ALT"), QStringLiteral("LEFT")},
         {},
         0},
        {QStringLiteral("forward"),
         QStringLiteral("Go forward a page"),
         QStringLiteral("went forward a page"),
         {QStringLiteral("ALT"), QStringLiteral("RIGHT")},
         {},
         0},
        {QStringLiteral("reload"),
         QStringLiteral("Reload or refresh the page"),
         QStringLiteral("reloaded the page"),
         {QStringLiteral("CTRL"), QStringLiteral("R")},
         {},
         0},
        {QStringLiteral("scroll_down"),
         QStringLiteral("Scroll down"),
         QStringLiteral("scrolled down"),
         {},
         {},
         0.7},
        {QStringLiteral("scroll_up"),
         QStringLiteral("Scroll up"),
         QStringLiteral("scrolled up"),
         {},
         {},
         -0.7},
        {QStringLiteral("zoom_in"),
         QStringLiteral("Zoom in or make things bigger"),
         QStringLiteral("zoomed in"),
         {QStringLiteral("CTRL"), QStringLiteral("=")},
         {},
         0},
        {QStringLiteral("zoom_out"),
         QStringLiteral("Zoom out or make things smaller"),
         QStringLiteral("zoomed out"),
         {QStringLiteral("CTRL"), QStringLiteral("-")},
         {},
         0},
        {QStringLiteral("minimize"),
         QStringLiteral("Minimise the front window"),
         QStringLiteral("minimised the window"),
         {QStringLiteral("SUPER"), QStringLiteral("H")},
         {},
         0},
        {QStringLiteral("volume_up"),
         QStringLiteral("Turn the computer's volume up"),
         QStringLiteral("turned the volume up"),
         {},
         {QStringLiteral("pactl"), QStringLiteral("set-sink-volume"),
          QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("+12%")},
         0},
        {QStringLiteral("volume_down"),
         QStringLiteral("Turn the computer's volume down"),
         QStringLiteral("turned the volume down"),
         {},
         {QStringLiteral("pactl"), QStringLiteral("set-sink-volume"),
          QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("-12%")},
         0},
        {QStringLiteral("mute"),
         QStringLiteral("Mute the computer's sound"),
         QStringLiteral("muted the sound"),
         {},
         {QStringLiteral("pactl"), QStringLiteral("set-sink-mute"),
          QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("1")},
         0},
        {QStringLiteral("unmute"),
         QStringLiteral("Unmute the computer's sound"),
         QStringLiteral("unmuted the sound"),
         {},
         {QStringLiteral("pactl"), QStringLiteral("set-sink-mute"),
          QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("0")},
         0},
    };
    return table;
}

QJsonObject question() {
    QJsonArray choices{choice(QStringLiteral("none"), QStringLiteral("Anything else, or unsure"))};
    for (const Action& action : actions())
        choices.append(choice(action.id, action.meaning));
    choices.append(
        choice(QStringLiteral("open_app"), QStringLiteral("Just open or switch to an app")));
    choices.append(choice(QStringLiteral("open_site"), QStringLiteral("Just open a website")));
    choices.append(
        choice(QStringLiteral("press"),
               QStringLiteral("Click or press one button, link, tab or menu item they name by "
                              "its label, like “click Next” or “press Log in”")));
    return {{QStringLiteral("type"), QStringLiteral("choice")},
            {QStringLiteral("name"), QStringLiteral("instant")},
            {QStringLiteral("instructions"), instructions},
            {QStringLiteral("choices"), choices}};
}

std::optional<QString> appNamed(const QString& words, const QStringList& installed) {
    // Full stops and hyphens stay inside a name ("Notes.", "gnome-terminal").
    QStringList list = tokens(words, [](char32_t c) {
        return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'\'' || c == rightQuote ||
               c == U'.' || c == U'-';
    });
    static const QSet<QString> verbs{QStringLiteral("open"),  QStringLiteral("launch"),
                                     QStringLiteral("start"), QStringLiteral("switch"),
                                     QStringLiteral("show"),  QStringLiteral("bring"),
                                     QStringLiteral("go")};
    static const QSet<QString> front{QStringLiteral("to"), QStringLiteral("up"),
                                     QStringLiteral("me"), QStringLiteral("the"),
                                     QStringLiteral("my")};
    static const QSet<QString> back{QStringLiteral("app"),    QStringLiteral("application"),
                                    QStringLiteral("please"), QStringLiteral("for"),
                                    QStringLiteral("me"),     QStringLiteral("now"),
                                    QStringLiteral("up")};
    if (!takeVerb(list, verbs)) return std::nullopt;
    dropFront(list, front);
    dropBack(list, back);
    const QString name = trimmedOf(list.join(QLatin1Char(' ')), QStringLiteral(".!?"));
    if (name.isEmpty()) return std::nullopt;
    for (const QString& app : installed)
        if (app.toLower() == name) return app;
    return std::nullopt;
}

std::optional<QString> pressLabel(const QString& words) {
    // Full stops and hyphens separate here: "sign-in" is the label "sign in".
    QStringList list = tokens(words, [](char32_t c) {
        return QChar::isLetter(c) || QChar::isMark(c) ||
               QChar::category(c) == QChar::Number_DecimalDigit || c == U'\'' || c == rightQuote;
    });
    static const QSet<QString> verbs{QStringLiteral("click"),  QStringLiteral("press"),
                                     QStringLiteral("hit"),    QStringLiteral("tap"),
                                     QStringLiteral("select"), QStringLiteral("choose"),
                                     QStringLiteral("push")};
    static const QSet<QString> articles{QStringLiteral("the"), QStringLiteral("a"),
                                        QStringLiteral("that"), QStringLiteral("this")};
    static const QSet<QString> back{
        QStringLiteral("button"), QStringLiteral("link"),  QStringLiteral("tab"),
        QStringLiteral("option"), QStringLiteral("item"),  QStringLiteral("menu"),
        QStringLiteral("please"), QStringLiteral("for"),   QStringLiteral("me"),
        QStringLiteral("now"),    QStringLiteral("thanks")};
    if (!takeVerb(list, verbs)) return std::nullopt;
    if (!list.isEmpty() && list.first() == QLatin1String("on")) list.removeFirst();
    if (!list.isEmpty() && articles.contains(list.first())) list.removeFirst();
    dropBack(list, back);
    if (list.isEmpty() || list.size() > 5) return std::nullopt;
    return list.join(QLatin1Char(' '));
}

} // namespace ixo::InstantActions
