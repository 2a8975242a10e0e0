#pragma once

#include "agent/AgentTurn.h"
#include "agent/IxoRelay.h"
#include "selftest/CheckPrinter.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

class Settings;

// "--computer-selftest": the computer-use side of the program checked without a network, an
// account or a screen. The real vendor sessions, the session factory, the settings' model
// rules and the agent loop run against a fake relay that records every post and answers from
// a queue, and against scripted model sessions. One check line each, then a summary.
namespace ComputerSelfTest {

// The screenshot every check uses: "SHOT", 1280 × 832 pixels of a 1470 × 956 point display.
ScreenFrame fixtureScreen();
// The program's own tool definitions "open_app" and "remember", in their order.
QJsonArray fixtureTools();

// Stands in for the backend: each post of a session is recorded, then answered with the first
// of `replies`, or with a Messages-shaped "Done." answer when none is queued. The relay is
// this object's own, made over that answer; nothing it does reaches the network, and once
// this object is gone nothing can post through it any more. Main thread only.
class FakeRelay {
public:
    struct Post {
        QString path;
        QJsonObject body;
        IxoRelay::Headers headers;
        // The value of the header `name` (any case), none when the post has no such header.
        std::optional<QString> header(const QByteArray& name) const;
    };

    FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // The relay the sessions post through; it lives as long as this object.
    IxoRelay& relay() { return road; }

    // The answer when the queue is empty.
    static QJsonObject doneReply();

    QList<Post> posts;
    QList<QJsonObject> replies;
    // While on, the next post that continues a conversation ("X-Ixo-Continues" other than
    // "0", or none) fails once as a conversation the backend has lost, and turns it off.
    bool lostConversation = false;
    // Told of each post before it is answered (tests).
    std::function<void(const Post&)> onPost;

private:
    QCoro::Task<QJsonObject> answer(QString path, QJsonObject body, IxoRelay::Headers headers);

    IxoRelay road;
};

// A model session that plays prepared turns and records what it was sent. Once the turns run
// out it answers "Done." without calls, so a loop over it ends.
class Scripted : public ComputerSession {
public:
    struct Sent {
        std::optional<QString> text;
        QList<AgentResult> results;
    };

    explicit Scripted(QList<AgentTurn> turns);

    QString model() const override { return QStringLiteral("scripted"); }
    double screenshotWidth() const override { return 1280; }
    bool seesAfterTools() const override { return true; }
    QCoro::Task<AgentTurn> send(std::optional<QString> text, std::optional<ScreenFrame> frame,
                                QList<AgentResult> results, CancellationToken cancel = {}) override;

    QList<AgentTurn> turns;
    QList<Sent> sent;
};

// What the checks of one run share: the check line, the fake relay and the settings object
// the session factory is given (over a throwaway file: nothing of the user's is read).
class Harness {
public:
    explicit Harness(CheckPrinter::Print print = {});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    bool check(bool ok, const QString& name, const std::function<QString()>& detail = {}) {
        return printer.check(ok, name, detail);
    }
    int failures() const { return printer.failures(); }

    CheckPrinter printer;
    FakeRelay fake;
    QTemporaryDir folder;
    std::unique_ptr<Settings> settings;
};

// One group of checks, in the order they print.
struct Group {
    QString name;
    std::function<QCoro::Task<void>(Harness&)> run;
};

// The groups of the mode, in order: the Claude session's action mapping and its requests,
// Gemini's action mapping and its requests, the model, effort and tier choice with the look
// index, and the agent loop.
std::vector<Group> groups();

QCoro::Task<void> claudeActions(Harness& h);
QCoro::Task<void> claudeRequests(Harness& h);
QCoro::Task<void> geminiActions(Harness& h);
QCoro::Task<void> geminiRequests(Harness& h);
QCoro::Task<void> modelsAndTiers(Harness& h);
QCoro::Task<void> agentLoop(Harness& h);

struct Options {
    CheckPrinter::Print print;
    // The check list; the mode's own when empty.
    std::vector<Group> groups;
};

// Runs every group, prints the summary ("All computer-use checks passed." or "<n>
// computer-use check(s) failed.") and answers whether every check passed. A group that
// throws prints a failed line of its own and the run goes on.
QCoro::Task<bool> run(Options options = {});

} // namespace ComputerSelfTest
} // namespace ixo
