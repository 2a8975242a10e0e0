#pragma once

#include "service/Updater.h"

#include <QUrl>

#include <memory>

namespace ixo {

class DesktopOpener;

// An updater that never looks for releases: it stays idle, so install() has nothing to do.
// openDownload() still takes the user to the web site.
class IdleUpdater : public Updater {
    Q_OBJECT

public:
    // Opens `site` through `opener` (none: nothing opens).
    IdleUpdater(std::shared_ptr<DesktopOpener> opener, QUrl site, QObject* parent = nullptr);

    State state() const override { return State::idle; }
    QString version() const override { return {}; }
    void install(QStringList arguments, bool trashOld) override;
    void openDownload() override;

private:
    std::shared_ptr<DesktopOpener> opener;
    QUrl site;
};

} // namespace ixo
