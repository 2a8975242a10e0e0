#include "agent/ToolOpener.h"

#include "agent/LocalTools.h"
#include "base/Log.h"
#include "platform/PostedEventLedger.h"

namespace ixo {

ToolOpener::ToolOpener(std::shared_ptr<DesktopOpener> opener,
                       std::shared_ptr<PostedEventLedger> ledger)
    : opener(std::move(opener)), ledger(std::move(ledger)) {}

bool ToolOpener::allowed(const QUrl& url) const {
    if (!opener) return false;
    if (LocalTools::startsAProgram(url)) {
        Log::info(QStringLiteral("A model's tool may not open "), Log::Private(url.toString()));
        return false;
    }
    if (ledger) ledger->noteAction();
    return true;
}

bool ToolOpener::open(const QUrl& url) {
    return allowed(url) && opener->open(url);
}

bool ToolOpener::openInNewWindow(const QUrl& url) {
    return allowed(url) && opener->openInNewWindow(url);
}

} // namespace ixo
