#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace ixo::UpdateSelfTest {

// "--update-selftest <feed> <marker> [--update-folder <folder>]": a whole update of this copy,
// watched from outside. A fresh updater reads `feed` (https, or http to this computer), fetches
// and checks the newer release it names, installs it and reopens the new copy with
// "--update-selftest-done <marker>". With `folder`, the release goes to "ixo" in that folder and
// this copy stays as it is. Anything short of the reopening prints "✗ Not installed: " and the
// reason, writes "failed: " and the reason to `marker`, and ends the process with 1; a false
// answer means that happened. On success the updater has asked the application to quit.
QCoro::Task<bool> run(QString feed, QString marker, std::optional<QString> folder);

// "--update-selftest-done <marker>": the reopened copy proves it started by writing
// "reopened build <build> from <its folder>" to `marker`.
void finish(const QString& marker, std::int64_t build);

// The folder this copy runs from: its install folder (which holds bin/ixo and build-info.json)
// when it has one, else the program's own folder.
QString programFolder();

// Puts `line` in `marker` whole (no line end, UTF-8, in one step). A marker that can't be
// written is said on standard error; false then.
bool writeMarker(const QString& marker, const QString& line);

} // namespace ixo::UpdateSelfTest
