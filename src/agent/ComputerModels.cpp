#include "agent/ComputerModels.h"

#include "agent/ClaudeComputerSession.h"
#include "agent/GeminiComputerSession.h"
#include "agent/OpenAIComputerSession.h"
#include "settings/ModelProvider.h"
#include "settings/Settings.h"

#include <QHash>

namespace ixo::ComputerModels {

QStringList keys(const QString& combo) {
    if (combo == QLatin1String("+")) return {QStringLiteral("PLUS")};
    if (combo == QLatin1String(" ")) return {QStringLiteral("SPACE")};
    static const QHash<QString, QString> aliases = [] {
        QHash<QString, QString> table;
        const auto add = [&table](std::initializer_list<const char*> names, const char* key) {
            for (const char* name : names)
                table.insert(QLatin1String(name), QLatin1String(key));
        };
        add({"return", "enter", "kp_enter"}, "RETURN");
        add({"backspace"}, "BACKSPACE");
        // xdotool's Delete is the forward-delete key.
        add({"delete", "kp_delete"}, "FORWARDDELETE");
        add({"escape", "esc"}, "ESCAPE");
        add({"prior", "page_up"}, "PAGEUP");
        add({"next", "page_down"}, "PAGEDOWN");
        add({"super", "super_l", "super_r", "cmd", "command", "meta", "meta_l", "meta_r", "os"},
            "CMD");
        add({"ctrl", "control", "control_l", "control_r", "ctrl_l", "ctrl_r"}, "CTRL");
        add({"alt", "alt_l", "alt_r", "option"}, "ALT");
        add({"shift", "shift_l", "shift_r"}, "SHIFT");
        add({"spacebar"}, "SPACE");
        return table;
    }();
    QStringList names;
    for (const QString& piece : combo.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        qsizetype from = 0;
        qsizetype to = piece.size();
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (from < to && blank(piece[from]))
            ++from;
        while (to > from && blank(piece[to - 1]))
            --to;
        if (from == to) continue;
        const QString name = piece.mid(from, to - from);
        const auto alias = aliases.constFind(name.toLower());
        if (alias != aliases.constEnd()) {
            names.append(*alias);
        } else {
            QString plain = name;
            plain.remove(QLatin1Char('_'));
            names.append(plain);
        }
    }
    return names;
}

const QSet<QString>& screenTools() {
    static const QSet<QString> tools{QStringLiteral("open_app"), QStringLiteral("open_url"),
                                     QStringLiteral("run_applescript"),
                                     QStringLiteral("press_element")};
    return tools;
}

const QString& instructionsAppendix() {
    static const QString text = QStringLiteral(
        "\n\nHow your computer actions run on this computer:\n"
        "- Several actions in one turn run in order, as one burst, like a person working "
        "quickly. Put every step that's already clear into the same turn.\n"
        "- After the last action of a turn, or a tool that changes the screen (open_app, "
        "open_url, run_applescript, press_element), its result comes back with a fresh "
        "screenshot, so don't take a separate screenshot after acting. Take one only to look "
        "without acting.\n"
        "- Ixo lets the screen settle after each burst before that screenshot, so don't add "
        "waits of your own. Wait only for something slow, such as a page that's still loading "
        "in the screenshot.\n"
        "- Prefer the keyboard to clicking small controls: type into fields, calculators and "
        "search boxes, and use shortcuts. Click small buttons only when there's no other way.\n"
        "- Coordinates refer to the latest full screenshot, also after a zoom: never give them "
        "in a zoomed image's own pixels.");
    return text;
}

std::shared_ptr<ComputerSession> session(const QString& model, const QString& instructions,
                                         const QJsonArray& tools, const Settings& settings,
                                         IxoRelay& relay, const std::optional<QString>& reasoning,
                                         const std::optional<QString>& tier) {
    const QString level = reasoning.value_or(settings.reasoningEffort());
    const QString effort = Settings::effort(level, model);
    QString chosenTier = tier.value_or(settings.computerTier());
    // A model without the ultrafast tier runs on the priority tier instead.
    if (chosenTier == QLatin1String("ultrafast") && !Settings::ultraFastModels().contains(model))
        chosenTier = QStringLiteral("priority");
    switch (ModelProvider::of(model)) {
    case ModelProvider::anthropic:
        return std::make_shared<ClaudeComputerSession>(
            relay, model, instructions + instructionsAppendix(), tools, effort,
            chosenTier == QLatin1String("priority"));
    case ModelProvider::google:
        return std::make_shared<GeminiComputerSession>(
            relay, model, instructions + instructionsAppendix(), tools, effort);
    case ModelProvider::openai:
        break;
    }
    return std::make_shared<OpenAIComputerSession>(relay, model, instructions, tools, effort,
                                                   chosenTier);
}

} // namespace ixo::ComputerModels
