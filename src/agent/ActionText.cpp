#include "agent/ActionText.h"

#include "agent/ComputerController.h"
#include "base/Log.h"
#include "base/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace ixo::ActionText {

namespace {

QStringList keysOf(const QJsonObject& action) {
    QStringList keys;
    for (const QJsonValue& key : action.value(QStringLiteral("keys")).toArray())
        if (key.isString()) keys << key.toString();
    return keys;
}

QString phraseOf(const QJsonObject& action) {
    const QString type = action.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("click") || type == QStringLiteral("double_click"))
        return QStringLiteral("clicked");
    if (type == QStringLiteral("type")) {
        QString text = action.value(QStringLiteral("text")).toString();
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return QStringLiteral("typed \u201C") + Text::truncated(text, 40) +
               QStringLiteral("\u201D");
    }
    if (type == QStringLiteral("keypress"))
        return QStringLiteral("pressed ") + keysOf(action).join(QLatin1Char('+'));
    if (type == QStringLiteral("scroll")) return QStringLiteral("scrolled");
    if (type == QStringLiteral("drag")) return QStringLiteral("dragged");
    if (type == QStringLiteral("screenshot")) return QStringLiteral("looked at the screen");
    if (type == QStringLiteral("wait")) return QStringLiteral("waited for the page");
    return {};
}

QString openedPhrase(const QString& address) {
    const QUrl url(address, QUrl::TolerantMode);
    const QString host = url.host();
    if (host.contains(QStringLiteral("google.")) && url.path() == QStringLiteral("/search")) {
        QString query = QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        if (!query.isEmpty())
            return QStringLiteral("searched Google for \u201C") +
                   query.replace(QLatin1Char('+'), QLatin1Char(' ')) + QStringLiteral("\u201D");
    }
    if (address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
        return QStringLiteral("started an email");
    if (!host.isEmpty()) return QStringLiteral("opened ") + host + Text::prefix(url.path(), 60);
    return QStringLiteral("opened a link");
}

// The local tools answer {"ok":false,...} when they fail; a result written with spaces says
// the same.
bool failed(const QString& result) {
    if (result.contains(QStringLiteral("\"ok\":false"))) return true;
    const QJsonDocument document = QJsonDocument::fromJson(result.toUtf8());
    const QJsonValue ok = document.object().value(QStringLiteral("ok"));
    return ok.isBool() && !ok.toBool();
}

} // namespace

QString describe(const QJsonObject& action) {
    const QJsonValue typeValue = action.value(QStringLiteral("type"));
    if (!typeValue.isString()) return QStringLiteral("?");
    const QString type = typeValue.toString();
    if (type == QStringLiteral("type")) {
        // Labels go to the log and into the note after a takeover: they count what was typed
        // and never show it.
        const qsizetype count =
            Text::graphemeCount(action.value(QStringLiteral("text")).toString());
        return QStringLiteral("type(") + QString::number(count) +
               (count == 1 ? QStringLiteral(" character)") : QStringLiteral(" characters)"));
    }
    if (type == QStringLiteral("keypress"))
        return QStringLiteral("keys(") + keysOf(action).join(QLatin1Char('+')) +
               QStringLiteral(")");
    return type;
}

QString logLabel(const QJsonObject& action) {
    const QJsonValue type = action.value(QStringLiteral("type"));
    if (type.isString() && !ComputerController::performs(type.toString()))
        return Log::line(Log::Private(type.toString()));
    return describe(action);
}

QString progressText(const QList<QJsonObject>& actions) {
    QStringList phrases;
    for (const QJsonObject& action : actions) {
        const QString phrase = phraseOf(action);
        // A run of clicks is one "clicked".
        if (phrase.isEmpty() || (!phrases.isEmpty() && phrases.last() == phrase)) continue;
        phrases << phrase;
    }
    return phrases.join(QStringLiteral(", "));
}

QString progressText(const QString& tool, const QJsonObject& args, const QString& result) {
    QString phrase;
    if (tool == QStringLiteral("run_parallel")) return {};
    if (tool == QStringLiteral("open_url")) {
        phrase = openedPhrase(args.value(QStringLiteral("url")).toString());
    } else if (tool == QStringLiteral("open_app")) {
        const QString name = args.value(QStringLiteral("name")).toString();
        phrase = QStringLiteral("opened ") + (name.isEmpty() ? QStringLiteral("an app") : name);
    } else if (tool == QStringLiteral("press_element")) {
        phrase = QStringLiteral("pressed \u201C") + args.value(QStringLiteral("label")).toString() +
                 QStringLiteral("\u201D");
    } else if (tool == QStringLiteral("run_applescript")) {
        // The tool keeps its name; here it runs a shell script.
        phrase = QStringLiteral("ran a shell script");
    } else if (tool == QStringLiteral("remember")) {
        phrase = QStringLiteral("saved that to memory");
    } else if (tool == QStringLiteral("get_workflow") || tool == QStringLiteral("find_workflows")) {
        phrase = QStringLiteral("looked up a saved workflow");
    } else {
        phrase = QString(tool).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    if (failed(result)) phrase += QStringLiteral(" (it didn't work)");
    return phrase;
}

} // namespace ixo::ActionText
