#pragma once

#include <QString>

class QSettings;

namespace ixo::Migration {

// The app was once published as Orvel. At the first normal launch its settings and the
// contents of its support folder are copied over, never overwriting anything Ixo already has.
//
// A run that cannot finish (a file that fails to copy, a folder that cannot be read, the
// process ending half-way) is taken up again at the next launch: "migratedFromOrvel" is set
// only once every entry is in place, each entry appears under its final name only when it is
// complete (copied under a temporary name, then renamed), and nothing that exists already is
// touched, so a retry only adds what is still missing. The settings are copied once, marked by
// "migratedSettingsFromOrvel" in the same write, so a retry never brings back a former key
// that Ixo has since removed.

inline const QString marker = QStringLiteral("migratedFromOrvel");
inline const QString settingsMarker = QStringLiteral("migratedSettingsFromOrvel");
// The former version's own log, which stays behind.
inline const QString formerLog = QStringLiteral("orvel.log");

// Where the former version kept its things, and where ours go.
struct Places {
    QSettings* former = nullptr;
    QSettings* ours = nullptr;
    QString formerFolder;
    QString ourFolder;
};

// The migration over the real places: Orvel's settings file (~/.config/Orvel/Orvel.conf) and
// support folder ($XDG_DATA_HOME/Orvel, beside ours) into Ixo's, `support`. Called by the
// process entry before anything reads the settings or the support folder. Never fails towards
// the caller.
void fromOrvel(const QString& support);

void fromOrvel(const Places& places);

// The former support folder: "Orvel" beside `support`.
QString formerSupportFolder(const QString& support);

} // namespace ixo::Migration
