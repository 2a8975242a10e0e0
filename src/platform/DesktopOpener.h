#pragma once

#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

#include "platform/DesktopEntries.h"

namespace ixo {

// Opens an address with the desktop's default application for it: web pages in the browser,
// mailto: in the mail program, folders in the file manager.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // False when nothing could open it.
    virtual bool open(const QUrl& url) = 0;
    // Opens the address in a new window of its default application when that is a browser
    // that takes a new-window argument (newWindowCommand); else as open() does. False when
    // nothing could be started.
    virtual bool openInNewWindow(const QUrl& url) = 0;

    // The command that opens `url` in a new window of `browser`: the entry's command line
    // followed by the browser's own new-window argument and the address. Empty for an entry
    // that is not a browser known to take one.
    static QStringList newWindowCommand(const DesktopEntries::Entry& browser, const QUrl& url);
};

// The desktop's own default applications.
std::shared_ptr<DesktopOpener> makeDesktopOpener();

} // namespace ixo
