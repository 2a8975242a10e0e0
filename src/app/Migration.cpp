#include "app/Migration.h"

#include "base/AppPaths.h"
#include "base/FileIO.h"
#include "base/Log.h"
#include "base/SettingsFile.h"
#include "platform/FileTree.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace ixo::Migration {

namespace {

using namespace FileTree;

// Where an entry is copied before it gets its final name; left-overs of an interrupted run
// are removed first.
const QByteArray partialName = QByteArrayLiteral(".orvel-migration.partial");

bool flag(const QSettings& settings, const QString& key) {
    const QVariant v = settings.value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("true");
}

void note(const QByteArray& name, const QString& why) {
    Log::info(QStringLiteral("Migration from Orvel: could not copy %1 (%2); trying again at "
                             "next launch")
                  .arg(QFile::decodeName(name), why));
}

// Copies what is still missing; true when nothing is left to do.
bool copyFiles(const QString& formerFolder, const QString& ourFolder) {
    const Path from = QFile::encodeName(formerFolder);
    const Path to = QFile::encodeName(ourFolder);
    const Listing listing = list(from);
    // No former folder: this machine never had the former version.
    if (listing.missing) return true;
    if (!listing.error.isEmpty()) {
        note(from, listing.error);
        return false;
    }
    if (listing.names.isEmpty()) return true;
    if (const auto made = FileIO::ensurePrivateFolder(ourFolder); !made) {
        Log::info(QStringLiteral("Migration from Orvel: %1; trying again at next launch")
                      .arg(made.error));
        return false;
    }

    // What an interrupted run was copying goes; the retry copies it again from the start.
    const Path partial = join(to, partialName);
    if (!removeTree(partial)) {
        note(partialName, QStringLiteral("an earlier partial copy cannot be removed"));
        return false;
    }
    const QByteArray leftBehind = formerLog.toUtf8();
    bool finished = true;
    for (const QByteArray& name : listing.names) {
        if (name == leftBehind || name == partialName) continue;
        const Path target = join(to, name);
        if (present(target)) continue;
        QString why;
        const Outcome outcome = copyEntry(join(from, name), partial, why);
        if (outcome == Outcome::skipped) continue;
        if (outcome == Outcome::copied && renameNew(partial, target, why)) continue;
        removeTree(partial);
        note(name, why);
        finished = false;
    }
    return finished;
}

} // namespace

QString formerSupportFolder(const QString& support) {
    return QDir::cleanPath(support + QStringLiteral("/../Orvel"));
}

void fromOrvel(const QString& support) {
    const auto ours = Settings::openStandardStore();
    // Read only, and only when it is a small regular file: not ours to move aside.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const std::unique_ptr<QSettings> former =
        SettingsFile::open(QDir(config).absoluteFilePath(QStringLiteral("Orvel/Orvel.conf")),
                           SettingsFile::Unfit::Left);
    former->setFallbacksEnabled(false);
    fromOrvel({former.get(), ours.get(), formerSupportFolder(support), support});
}

void fromOrvel(const Places& places) {
    QSettings& ours = *places.ours;
    if (flag(ours, marker)) return;
    // Ixo's own settings could not be read this time (a disk that did not answer, the user's
    // link whose file is away): what Ixo already has is not known, so nothing is copied over it;
    // a later launch takes it up.
    if (!SettingsFile::unread(ours).isEmpty()) return;

    if (!flag(ours, settingsMarker)) {
        const QSettings& former = *places.former;
        // A key Ixo already has keeps its value; the values are copied as they are, so numbers
        // stay numbers and dates stay dates.
        QVariantMap copied;
        for (const QString& key : former.allKeys())
            if (!ours.contains(key)) copied.insert(key, former.value(key));
        copied.insert(settingsMarker, true);
        if (SettingsFile::write(ours, copied)) return;
    }

    if (!copyFiles(places.formerFolder, places.ourFolder)) return;
    SettingsFile::write(ours, {{marker, true}});
}

} // namespace ixo::Migration
