#pragma once

#include "base/Reporter.h"
#include "service/ReportStore.h"

#include <QDateTime>

#include <functional>
#include <map>
#include <memory>

namespace ixo::Reports {

// Logged errors as "error" reports. Repeats of one problem (same place, same normalized
// message) raise the count of its waiting report; once that report was sent, a repeat makes a
// new one only when the first was made more than 600 s ago. At most 50 distinct error
// reports a run.
class ErrorReports : public ProblemSink {
public:
    static constexpr int maxDistinct = 50;
    static constexpr qint64 renewAfterSeconds = 600;
    static constexpr qsizetype titleScalars = 300;
    static constexpr qsizetype detailScalars = 120000;

    // `requestUpload` is called on the main thread with a delay in seconds after each error
    // that passes the gates.
    ErrorReports(std::shared_ptr<ReportStore> store, std::function<void(double)> requestUpload);
    // Waits for the recordings still queued.
    ~ErrorReports() override;

    void error(const QString& message, const QString& place) override;
    void discardWaiting() override;

private:
    struct Made {
        QString file;
        QDateTime made;
    };
    void record(const QString& print, const QString& message, const QString& place);

    std::shared_ptr<ReportStore> store;
    std::function<void(double)> requestUpload;
    // By fingerprint; reporter queue only.
    std::map<QString, Made> errorsThisRun;
};

} // namespace ixo::Reports
