#pragma once

#include "platform/GraphicsFacts.h"

#include <vector>

namespace ixo::test {

// The graphics a test sets, with a record of the expensive question: each probe started is
// held until the test answers it (`answer`), as a child process would answer later.
class FakeGraphicsFacts : public GraphicsFacts {
public:
    std::optional<Server> serverOffer = Server{true, true, false};
    QStringList nodes = {QStringLiteral("renderD128 i915")};
    QString libraryText = QStringLiteral("/usr/lib/libGLX_mesa.so.0 1000 1700000000");

    std::optional<Server> server() override { return serverOffer; }
    QStringList renderNodes() override { return nodes; }
    QString libraries() override { return libraryText; }
    void probeRenderer(std::function<void(std::optional<QString>)> answered) override {
        ++probes;
        pending.push_back(std::move(answered));
    }

    // Answers the oldest probe still waiting; false when none waits.
    bool answer(std::optional<QString> renderer) {
        if (pending.empty()) return false;
        auto answered = std::move(pending.front());
        pending.erase(pending.begin());
        answered(std::move(renderer));
        return true;
    }

    int probes = 0;
    std::vector<std::function<void(std::optional<QString>)>> pending;
};

} // namespace ixo::test
