#pragma once

// The wake-phrase test's own parts, shared by its files: the output, the collector of handed
// audio, and the tools that run the real detector (files, live) and the listener (listen).

#include "selftest/WakeWordTest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>

namespace ixo::WakeWordTest {

// Every line of the tool: printed (standard output unless told otherwise) and, when a file is
// set, kept in a copy of the output that replaces the file whole, so the file never holds half
// a line. The copy is written at most five times a second while lines come, and at flush().
// Main thread.
class Output {
public:
    explicit Output(Print print = {});
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Starts the copy: the file is made empty at once. A file that cannot be written is
    // reported once on standard error; the lines still reach the print.
    void setFile(const QString& path);
    void say(const QString& line);
    // Writes the copy now.
    void flush();

private:
    void write();

    Print print;
    QString file;
    QByteArray text;
    bool pending = false;
    bool warned = false;
    double writtenAt = 0;
};

// Chunks of 24 kHz mono 16-bit audio as they arrive, from any thread.
class Received {
public:
    void append(const QByteArray& chunk);
    QList<QByteArray> chunks() const;
    qsizetype count() const;
    double seconds() const;

private:
    mutable std::mutex lock;
    QList<QByteArray> items;
};

std::unique_ptr<SpeechRecognizer> makeRecognizer(const Tools& tools, const WakeNetOptions& options);

QCoro::Task<void> files(Command command, Tools tools, std::shared_ptr<Output> out,
                        WakeNetOptions options);
QCoro::Task<void> live(Command command, Tools tools, std::shared_ptr<Output> out,
                       WakeNetOptions options);
QCoro::Task<void> listen(Command command, Tools tools, std::shared_ptr<Output> out,
                         WakeNetOptions options);

} // namespace ixo::WakeWordTest
