#pragma once

#include "platform/DesktopOpener.h"

#include <memory>

namespace ixo {

class PostedEventLedger;

// The opener that the models' tools reach (open_url, the addresses opened ahead of a request,
// the browser windows of agents side by side): it notes each open in the ledger of the
// program's own acts before it opens, and it never opens what would start a program on a
// model's word (LocalTools::startsAProgram), Ixo's own command addresses included.
class ToolOpener final : public DesktopOpener {
public:
    // `ledger` may be null (nothing is noted).
    ToolOpener(std::shared_ptr<DesktopOpener> opener, std::shared_ptr<PostedEventLedger> ledger);

    bool open(const QUrl& url) override;
    bool openInNewWindow(const QUrl& url) override;

private:
    bool allowed(const QUrl& url) const;

    std::shared_ptr<DesktopOpener> opener;
    std::shared_ptr<PostedEventLedger> ledger;
};

} // namespace ixo
