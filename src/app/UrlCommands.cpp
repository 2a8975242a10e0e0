#include "app/UrlCommands.h"

#include "base/Log.h"
#include "base/Reporter.h"
#include "base/Text.h"
#include "settings/Settings.h"

#include <QSettings>
#include <QUrl>

namespace ixo::UrlCommands {

namespace {

const QString scheme = QStringLiteral("ixo:");

// Longest command word the log repeats; the known ones are far shorter.
constexpr qsizetype loggedCommandLength = 40;

QString decoded(QStringView raw) {
    return QUrl::fromPercentEncoding(raw.toUtf8());
}

// The host of `rest`, the address after its scheme with query and fragment cut off. QUrl lowercases
// hosts, and letter case must survive, so it is cut out of the text itself (QUrl has already said
// the whole address is valid).
QString rawHost(QStringView rest) {
    if (!rest.startsWith(u"//")) return {};
    QStringView authority = rest.mid(2);
    if (const qsizetype path = authority.indexOf(u'/'); path >= 0) authority = authority.left(path);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return decoded(close >= 0 ? authority.left(close + 1) : authority);
    }
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0)
        authority = authority.left(colon);
    return decoded(authority);
}

// The value of the first query item called `name`: none without such an item or when it has
// no '=', as URL-components parsers read "?text" apart from "?text=".
std::optional<QString> firstItem(QStringView query, QStringView name) {
    for (const QStringView item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QStringView itemName = equals >= 0 ? item.left(equals) : item;
        if (decoded(itemName) != name) continue;
        if (equals < 0) return std::nullopt;
        return decoded(item.mid(equals + 1));
    }
    return std::nullopt;
}

void refuse(const QString& why) {
    Log::info(QStringLiteral("Refused ") + why);
}

} // namespace

std::optional<Address> parse(const QString& written) {
    if (written.isEmpty() || written.size() > maxAddress) return std::nullopt;
    // Typed in a shell ("ixo://ask?text=open my calendar") spaces come unescaped; the
    // system's own URL parser takes them as %20, so do we. Anything else malformed is refused.
    QString address = written;
    address.replace(QLatin1Char(' '), QStringLiteral("%20"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;

    QStringView rest(address);
    if (const qsizetype fragment = rest.indexOf(u'#'); fragment >= 0) rest = rest.left(fragment);
    if (!url.scheme().isEmpty()) {
        // The scheme must open the text, else the cuts below would be off.
        if (!rest.startsWith(url.scheme() + QLatin1Char(':'), Qt::CaseInsensitive))
            return std::nullopt;
        rest = rest.mid(url.scheme().size() + 1);
    }
    QStringView query;
    bool hasQuery = false;
    if (const qsizetype mark = rest.indexOf(u'?'); mark >= 0) {
        query = rest.mid(mark + 1);
        rest = rest.left(mark);
        hasQuery = true;
    }

    Address parsed;
    parsed.command = rawHost(rest);
    if (hasQuery) {
        parsed.text = firstItem(query, u"text");
        parsed.run = firstItem(query, u"run");
    }
    return parsed;
}

bool isCommandAddress(const QString& text) {
    return text.size() <= maxAddress && text.startsWith(scheme, Qt::CaseInsensitive);
}

std::optional<QString> addressIn(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isCommandAddress(arguments[i])) return arguments[i];
    return std::nullopt;
}

QString describe(const QString& address) {
    const auto parsed = parse(address);
    if (!parsed) return QStringLiteral("?");
    return Text::truncated(parsed->command, loggedCommandLength);
}

bool Options::simulateAllowedBySettings() {
    const auto store = Settings::openStandardStore();
    return simulateAllowedIn(*store);
}

bool simulateAllowedIn(const QSettings& store) {
    return simulateAllowedIn(store.value(QStringLiteral("allowSimulate")));
}

bool simulateAllowedIn(const QVariant& value) {
    // The settings file gives flags back as text; anything but a clear "true" keeps it off.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("true");
}

void handle(const QString& address, UrlCommandTarget& target, const Options& options) {
    // The address itself never reaches the log: its text may be anything the user typed.
    const std::optional<Address> parsed = parse(address);
    if (!parsed) {
        refuse(QStringLiteral("a malformed URL command"));
        return;
    }
    const QString& command = parsed->command;
    Log::info(QStringLiteral("URL command: "),
              Log::Private(Text::truncated(command, loggedCommandLength)));

    using Page = UrlCommandTarget::Page;
    using Pane = UrlCommandTarget::Pane;
    if (command == QLatin1String("toggle")) {
        target.triggered();
    } else if (command == QLatin1String("start") || command == QLatin1String("show")) {
        if (!target.conversationOpen()) target.begin(std::nullopt);
    } else if (command == QLatin1String("stop") || command == QLatin1String("hide")) {
        target.end(QStringLiteral("url"));
    } else if (command == QLatin1String("ask")) {
        if (parsed->text) target.begin(parsed->text);
    } else if (command == QLatin1String("simulate")) {
        // Synthetic speech drives the assistant as if the user spoke: a link on a web page
        // must not be able to do that on an ordinary run.
        if (!Reporter::testing() && !(options.allowSimulate && options.allowSimulate())) {
            refuse(QStringLiteral("the simulate URL command: it acts only in test runs or with "
                                  "allowSimulate on"));
            return;
        }
        if (parsed->text) target.simulateSpeech(*parsed->text);
    } else if (command == QLatin1String("settings")) {
        target.openWindow(std::nullopt, Pane::General);
    } else if (command == QLatin1String("signin")) {
        target.openWindow(Page::Home, std::nullopt);
    } else if (command == QLatin1String("automations")) {
        target.openWindow(Page::Automations, std::nullopt);
    } else if (command == QLatin1String("automation")) {
        const QString run = parsed->run.value_or(QString());
        // The first in list order that matches by id or by name wins.
        bool found = false;
        for (const auto& automation : target.automations()) {
            if (automation.id == run || Text::equalsIgnoringCase(automation.name, run)) {
                target.runAutomation(automation.id);
                found = true;
                break;
            }
        }
        if (!found) refuse(QStringLiteral("an automation that no saved one matches"));
    } else {
        refuse(QStringLiteral("an unknown URL command"));
    }
}

} // namespace ixo::UrlCommands
