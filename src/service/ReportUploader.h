#pragma once

#include "base/Clock.h"
#include "service/ReportStore.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace ixo {

class IxoAccount;

namespace Reports {

// Sends the waiting reports, one POST each to the REST table "app_reports", as the signed-in
// user. A report the server took or refused for good is deleted; when the server cannot be
// reached or asks to be asked later the pass stops and the rest wait. Main thread only.
class ReportUploader : public QObject {
    Q_OBJECT
public:
    static constexpr int maxPerPass = 50;
    // The longest answer taken from the report table: nothing when it took a report
    // ("return=minimal"), else a short error object.
    static constexpr qint64 maxReplyBytes = 64 * 1024;

    ReportUploader(std::shared_ptr<ReportStore> store, IxoAccount& account,
                   QObject* parent = nullptr);
    ~ReportUploader() override;

    // One pass `afterSeconds` from now, unless one is already scheduled (then nothing changes,
    // whatever the new delay).
    void upload(double afterSeconds);
    bool scheduled() const { return timer != 0; }

    // One pass now: the number of reports sent. 0 at once while another pass runs, while
    // signed out, or with reports off.
    QCoro::Task<int> send();

private:
    enum class Outcome { sent, dropped, later };
    QCoro::Task<Outcome> post(Report report);

    std::shared_ptr<ReportStore> store;
    IxoAccount& account;
    Clock::TimerId timer = 0;
    bool uploading = false;
    // Passes started by the timer; each owns its own task.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace Reports
} // namespace ixo
