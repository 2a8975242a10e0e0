#pragma once

#include "app/UrlCommands.h"

#include <QStringList>

namespace ixo::test {

// A URL command target that writes down every call as one short line, so a test compares
// what a command did with a list: "begin(nil)", "begin(“hi”)", "open(automations, -)".
class RecordingUrlTarget : public UrlCommandTarget {
public:
    // Whether a conversation counts as open.
    bool open = false;
    QList<Automation> list;
    QStringList calls;

    void triggered() override { calls << QStringLiteral("toggle"); }
    bool conversationOpen() const override { return open; }
    void begin(const std::optional<QString>& typed) override {
        calls << QStringLiteral("begin(%1)").arg(typed ? quoted(*typed) : QStringLiteral("nil"));
    }
    void end(const QString& reason) override { calls << QStringLiteral("end(%1)").arg(reason); }
    void simulateSpeech(const QString& text) override {
        calls << QStringLiteral("simulate(%1)").arg(quoted(text));
    }
    void openWindow(std::optional<Page> page, std::optional<Pane> pane) override {
        calls << QStringLiteral("open(%1, %2)")
                     .arg(page ? pageName(*page) : QStringLiteral("-"),
                          pane ? paneName(*pane) : QStringLiteral("-"));
    }
    QList<Automation> automations() const override { return list; }
    void runAutomation(const QString& id) override {
        calls << QStringLiteral("run(%1)").arg(quoted(id));
    }

private:
    static QString quoted(const QString& text) {
        return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
    }
    static QString pageName(Page page) {
        switch (page) {
        case Page::Home:
            return QStringLiteral("home");
        case Page::Workflows:
            return QStringLiteral("workflows");
        case Page::Automations:
            return QStringLiteral("automations");
        case Page::Memory:
            return QStringLiteral("memory");
        }
        return {};
    }
    static QString paneName(Pane pane) {
        switch (pane) {
        case Pane::General:
            return QStringLiteral("general");
        case Pane::Models:
            return QStringLiteral("models");
        case Pane::Permissions:
            return QStringLiteral("permissions");
        case Pane::Account:
            return QStringLiteral("account");
        case Pane::Privacy:
            return QStringLiteral("privacy");
        }
        return {};
    }
};

} // namespace ixo::test
