#include "support/FormWindow.h"

#include "support/Settle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace ixo::test {

void showFormWindow(const FormWindowNames& names) {
    QCoreApplication::setApplicationName(names.app);
    QWidget window;
    window.setWindowTitle(names.title);
    auto* layout = new QVBoxLayout(&window);
    auto* send = new QPushButton(QStringLiteral("Send"));
    auto* message = new QLineEdit;
    message->setAccessibleName(QStringLiteral("Message"));
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName(QStringLiteral("Password"));
    for (QWidget* w : std::initializer_list<QWidget*>{send, message, password})
        layout->addWidget(w);
    window.setGeometry(200, 150, 400, 220);
    window.show();
    ASSERT_TRUE(waitUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 20000));
    window.activateWindow();
    send->setFocus();

    bool inputClosed = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            inputClosed = true;
            input.setEnabled(false);
        }
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Never outlives a test run that lost track of it.
    waitUntil([&] { return inputClosed; }, 180000);
}

FormWindow::~FormWindow() {
    if (process.state() == QProcess::NotRunning) return;
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void FormWindow::start(AX& ax) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(names.switchName), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=") + names.showCase});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(waitUntil(
        [&] {
            seen += QString::fromUtf8(process.readAllStandardOutput());
            return seen.contains(QStringLiteral("ready\n"));
        },
        30000))
        << seen.toStdString() << process.readAllStandardError().toStdString();
    QElapsedTimer waited;
    waited.start();
    while (!app && waited.elapsed() < 30000) {
        const auto found = settle(ax.targetAppAsync(names.app));
        if (found && *found && (*found)->pid == process.processId())
            app = **found;
        else
            waitUntil([] { return false; }, 200);
    }
    ASSERT_TRUE(app) << "the window never showed up on the accessibility bus";
}

AXInfo FormWindow::control(AX& ax, const QString& label, const QString& role) {
    const auto matches = settle(ax.findAsync(label, role, *app, 3));
    EXPECT_TRUE(matches && !matches->empty()) << label.toStdString();
    if (!matches || matches->empty()) return {};
    const AXInfo info = matches->front().info;
    EXPECT_TRUE(info.x && info.y && info.width && info.height) << label.toStdString();
    return info;
}

} // namespace ixo::test
