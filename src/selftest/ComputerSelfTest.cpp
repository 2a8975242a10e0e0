#include "selftest/ComputerSelfTest.h"

#include "agent/LocalTools.h"
#include "platform/LoginItem.h"
#include "settings/Settings.h"

#include <QSettings>

#include <exception>
#include <utility>

namespace ixo::ComputerSelfTest {

ScreenFrame fixtureScreen() {
    ScreenFrame frame;
    frame.jpegBase64 = QByteArrayLiteral("SHOT");
    frame.displayBounds = QRectF(0, 0, 1470, 956);
    frame.scale = 1470.0 / 1280.0;
    frame.captureSeconds = 0;
    frame.jpegBytes = 4;
    frame.pixelSize = QSizeF(1280, 832);
    return frame;
}

QJsonArray fixtureTools() {
    QJsonArray tools;
    for (const QJsonValue& definition : LocalTools::definitions()) {
        const QString name = definition.toObject().value(QStringLiteral("name")).toString();
        if (name == QStringLiteral("open_app") || name == QStringLiteral("remember"))
            tools.append(definition);
    }
    return tools;
}

std::optional<QString> FakeRelay::Post::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
    return std::nullopt;
}

// The responder is a plain lambda that hands each post to a member coroutine: the relay, and
// with it the responder, goes with this object.
FakeRelay::FakeRelay()
    : road([this](QString path, QJsonObject body, IxoRelay::Headers headers) {
          return answer(std::move(path), std::move(body), std::move(headers));
      }) {}

QJsonObject FakeRelay::doneReply() {
    const QJsonObject text{{QStringLiteral("type"), QStringLiteral("text")},
                           {QStringLiteral("text"), QStringLiteral("Done.")}};
    return QJsonObject{{QStringLiteral("content"), QJsonArray{text}},
                       {QStringLiteral("stop_reason"), QStringLiteral("end_turn")}};
}

QCoro::Task<QJsonObject> FakeRelay::answer(QString path, QJsonObject body,
                                           IxoRelay::Headers headers) {
    posts.append(Post{std::move(path), std::move(body), std::move(headers)});
    if (onPost) onPost(posts.last());
    if (lostConversation) {
        const std::optional<QString> continues = posts.last().header("X-Ixo-Continues");
        if (continues != QStringLiteral("0")) {
            lostConversation = false;
            throw IxoRelay::APIError(QStringLiteral("Ixo's server no longer has this conversation"),
                                     QStringLiteral("conversation_unknown"));
        }
    }
    QJsonObject reply = replies.isEmpty() ? doneReply() : replies.takeFirst();
    co_return reply;
}

Scripted::Scripted(QList<AgentTurn> turns) : turns(std::move(turns)) {}

QCoro::Task<AgentTurn> Scripted::send(std::optional<QString> text,
                                      std::optional<ScreenFrame> /*frame*/,
                                      QList<AgentResult> results, CancellationToken /*cancel*/) {
    sent.append(Sent{std::move(text), std::move(results)});
    AgentTurn turn;
    if (!turns.isEmpty())
        turn = turns.takeFirst();
    else
        turn.message = QStringLiteral("Done.");
    co_return turn;
}

Harness::Harness(CheckPrinter::Print print) : printer(std::move(print)) {
    // The factory is given the reasoning and the tier each time, so the settings are never
    // consulted; they stand on a file of their own that goes with the run.
    Settings::Environment environment{[] { return QString(); },
                                      LoginItem(folder.filePath(QStringLiteral("autostart")))};
    settings = std::make_unique<Settings>(
        std::make_unique<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                    QSettings::IniFormat),
        std::move(environment));
}

Harness::~Harness() = default;

std::vector<Group> groups() {
    return {
        {QStringLiteral("Claude's actions, keys, tools and reasoning"), claudeActions},
        {QStringLiteral("Claude's requests and answers"), claudeRequests},
        {QStringLiteral("Gemini's actions"), geminiActions},
        {QStringLiteral("Gemini's requests and answers"), geminiRequests},
        {QStringLiteral("models, efforts, tiers and the look index"), modelsAndTiers},
        {QStringLiteral("the agent loop"), agentLoop},
    };
}

namespace {

QString exceptionText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("an unknown exception");
}

} // namespace

QCoro::Task<bool> run(Options options) {
    const std::vector<Group> list = options.groups.empty() ? groups() : std::move(options.groups);
    Harness h(std::move(options.print));
    for (const Group& group : list) {
        std::exception_ptr error;
        try {
            QCoro::Task<void> checks = group.run(h);
            co_await std::move(checks);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            const QString what = exceptionText(error);
            h.check(false,
                    QStringLiteral("The checks of ") + group.name +
                        QStringLiteral(" run to their end"),
                    [what] { return what; });
        }
    }
    const int failed = h.failures();
    h.printer.say(failed == 0
                      ? QStringLiteral("All computer-use checks passed.")
                      : QString::number(failed) + QStringLiteral(" computer-use check(s) failed."));
    co_return failed == 0;
}

} // namespace ixo::ComputerSelfTest
