#pragma once

#include "knowledge/ConversationWorkflows.h"
#include "knowledge/Workflow.h"
#include "knowledge/WorkflowRecorder.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

class FileWorkflowStore;
class IxoAccount;

// Teaching by showing and the workflow tools of a conversation. It answers the models' calls
// of "start_teaching", "finish_teaching", "cancel_teaching", "get_workflow", "find_workflows"
// and "note_workflow", after offering each call to the routines' and automations' tools.
//
// Finishing a recording that holds something the user or the program did starts a write-up
// in the background (WorkflowWriteUp: the configured model, then the fallback model once the
// first fails); the workflow it makes is saved in the store and, for a finish the user asked
// for, said aloud. A failure, of both models or of the save, is logged, kept as the store's
// last error, and (when spoken) the user hears the apology. The end of a conversation finishes
// an open recording without a word.
//
// Lives as long as the program; main thread only.
class WorkflowCoordinator final : public QObject, public ConversationWorkflows {
    Q_OBJECT

public:
    // A function tool another part of the program answers (the routines', the automations'):
    // the result text of a call it knows, none for any other.
    using ToolCall =
        std::function<QCoro::Task<std::optional<QString>>(QString name, QJsonObject args)>;

    struct Parts {
        // The saved workflows; required, and it must outlive the coordinator.
        FileWorkflowStore* store = nullptr;
        // Asks the models for write-ups; required, and it must outlive the coordinator.
        IxoAccount* account = nullptr;
        // The model tried first, read when teaching finishes; none: the fallback model.
        std::function<QString()> model;
        // What the recorder is made of. Its files worker also reads the frames back for the
        // write-up (none: one of the recorder's own).
        WorkflowRecorder::Parts recorder;
        // Offered each call first, in order (the routines', then the automations').
        std::vector<ToolCall> tools;
    };

    // A recording's title when the model names none.
    static inline const QString defaultTitle = QStringLiteral("New workflow");

    explicit WorkflowCoordinator(Parts parts, QObject* parent = nullptr);
    ~WorkflowCoordinator() override;

    // ---- ConversationWorkflows ----
    bool isBusy() const override;
    void sessionEnded() override;
    QCoro::Task<std::optional<QString>> handle(QString name, QJsonObject args) override;
    bool isRecording() const override;
    void noteIxo(const QString& text, const std::optional<AXInfo>& control) override;
    void noteIxoScreen(const QByteArray& jpegBase64) override;

    // The teaching and workflow tools that answer at once, alone: the result text, or none
    // for any other name. "note_workflow" answers only once its note is written: handle().
    std::optional<QString> answer(const QString& name, const QJsonObject& args);
    // Opens a recording titled `title`, or renames the open one (unless `title` is empty or
    // the default). The result text for the model.
    QString startTeaching(const QString& title);
    // Closes the open recording and starts its write-up, with `name` as its title when given;
    // the outcome is said aloud when `spoken`. The result text for the model.
    QString finishTeaching(const std::optional<QString>& name, bool spoken);
    // A write-up of this or another owner is running (the store's drafting list).
    bool isWritingUp() const;

    WorkflowRecorder& recorder() { return *teaching; }

    // A tool's success as the model reads it: `fields` with "ok" true, compact JSON without
    // escaped slashes.
    static QString result(QJsonObject fields);
    // A tool's failure: exactly "ok" false and "error" `message`.
    static QString error(const QString& message);

Q_SIGNALS:
    // A write-up ended: the workflow was saved (`saved`), or the models or the save failed.
    void writeUpEnded(const QString& title, bool saved);

private:
    struct Job;

    QString cancelTeaching();
    QString getWorkflow(const QString& id) const;
    QString findWorkflows(const QString& query) const;
    QCoro::Task<QString> noteWorkflow(QString id, QString note);
    void discardDrafting(const QString& title);
    // The end of a write-up once the workflow's file has answered (`saved`).
    void finishWriteUp(const Job& job, const std::optional<Workflow>& made, bool saved,
                       const std::optional<QString>& failure, double seconds);

    static QCoro::Task<void> writeUp(QPointer<WorkflowCoordinator> self, Job job);

    Parts parts;
    std::shared_ptr<Worker> files;
    std::unique_ptr<WorkflowRecorder> teaching;
};

} // namespace ixo
