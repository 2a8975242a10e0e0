#pragma once

#include "platform/DesktopOpener.h"

#include <QList>
#include <QUrl>

namespace ixo::test {

// Opens nothing: writes down every address it was asked to open and answers `answer`.
class RecordingDesktopOpener : public DesktopOpener {
public:
    QList<QUrl> opened;
    // The addresses asked for in a new window.
    QList<QUrl> openedInNewWindow;
    bool answer = true;

    bool open(const QUrl& url) override {
        opened << url;
        return answer;
    }
    bool openInNewWindow(const QUrl& url) override {
        openedInNewWindow << url;
        return answer;
    }
};

} // namespace ixo::test
