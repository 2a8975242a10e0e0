#pragma once

#include "accessibility/AX.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <optional>

namespace ixo::test {

// A small form of another program on the test's X display, for what watches the user's own
// input: a "Send" button, a "Message" field and a "Password" field. The test binary shows it
// in a child process (so the accessibility service's calls into it never wait on the test's
// own event loop), through a test case that only runs when `switchName` is set to 1.
struct FormWindowNames {
    QString app;
    QString title;
    QByteArray switchName;
    // The gtest filter naming the case that calls showFormWindow().
    QString showCase;
};

// The child's side: shows the form focused on its button, prints "ready" and returns when its
// standard input closes (or after three minutes).
void showFormWindow(const FormWindowNames& names);

// The test's side.
class FormWindow {
public:
    explicit FormWindow(FormWindowNames names) : names(std::move(names)) {}
    // Closes the child's input and waits for it to end.
    ~FormWindow();

    // Starts the child and waits until the form is on the accessibility bus as `app`; a test
    // failure otherwise.
    void start(AX& ax);
    // The control labelled `label` in role `role`, with its frame.
    AXInfo control(AX& ax, const QString& label, const QString& role);

    qint64 processId() const { return process.processId(); }
    const FormWindowNames names;
    std::optional<AX::Application> app;

private:
    QProcess process;
    QString seen;
};

} // namespace ixo::test
