#pragma once

#include <QUrl>

#include <memory>

namespace ixo {

// Opens an address with the desktop's default application for it: web pages in the browser,
// mailto: in the mail program, folders in the file manager.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // False when nothing could open it.
    virtual bool open(const QUrl& url) = 0;
};

// The desktop's own default applications.
std::shared_ptr<DesktopOpener> makeDesktopOpener();

} // namespace ixo
