#pragma once

#include "service/Updater.h"

#include <QUrl>

#include <memory>

namespace ixo {

class DesktopOpener;

// An updater that never looks for releases: it stays idle, so check() and install() have
// nothing to do, and it says so. openDownload() still takes the user to the web site.
class IdleUpdater : public Updater {
    Q_OBJECT

public:
    // Opens `site` through `opener` (none: nothing opens). `version` is the running copy's
    // (empty: the application's version).
    IdleUpdater(std::shared_ptr<DesktopOpener> opener, QUrl site, QString version = {},
                QObject* parent = nullptr);

    // "This copy of Ixo doesn't update itself."
    static const QString cannotUpdateSummary;

    State state() const override { return State::idle; }
    QString version() const override { return {}; }
    QString currentVersion() const override { return running; }
    bool canUpdate() const override { return false; }
    QString summary() const override { return cannotUpdateSummary; }
    void check(bool userInitiated) override;
    void install(QStringList arguments, bool trashOld) override;
    void openDownload() override;

private:
    std::shared_ptr<DesktopOpener> opener;
    QUrl site;
    QString running;
};

} // namespace ixo
