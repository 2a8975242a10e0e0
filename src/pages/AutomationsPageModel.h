#pragma once

#include "base/Clock.h"
#include "pages/AutomationRowModel.h"
#include "routines/Automation.h"
#include "routines/CalendarContext.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace ixo {

class AutomationCenter;
class FileWorkflowStore;

// The Automations page: the composer or the new-automation row on top, the list of
// automations with one row open at a time, and the question before one is deleted. The page
// is made afresh each time it is shown, so an open row or a pending question starts over; it
// opens the composer when the centre holds a draft as it appears and whenever one is set while
// it is shown. Main thread only; the centre and the workflow store must outlive the page.
class AutomationsPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool composing READ composing NOTIFY composingChanged)
    // The composer shows when asked for or when there is no automation; its Cancel only when
    // there is one.
    Q_PROPERTY(bool showComposer READ showComposer NOTIFY changed)
    Q_PROPERTY(bool composerCanCancel READ composerCanCancel NOTIFY changed)
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY changed)
    Q_PROPERTY(QString listFooter READ listFooter CONSTANT)
    Q_PROPERTY(QList<QObject*> rows READ rowObjects NOTIFY changed)
    Q_PROPERTY(QString expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(bool deletePending READ deletePending NOTIFY pendingDeleteChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY pendingDeleteChanged)

public:
    static inline const QString newTitle = QStringLiteral("New automation");
    static inline const QString newSubtitle = QStringLiteral(
        "Tell Ixo what to do and when, and it does it by itself. Or just say \u201CHey Ixo, "
        "every Friday at 4, \u2026\u201D");
    static inline const QString deleteMessage =
        QStringLiteral("Ixo will stop running it and forget its history.");

    // `workflows` may be none: no automation then names a workflow.
    AutomationsPageModel(AutomationCenter& center, FileWorkflowStore* workflows,
                         const CalendarContext& calendar, const Clock& clock = Clock::instance(),
                         bool composing = false, std::optional<QString> expanded = std::nullopt,
                         AutomationRowModel::IconCheck hasIcon = {}, QObject* parent = nullptr);

    bool composing() const { return open; }
    bool showComposer() const;
    bool composerCanCancel() const;
    bool showList() const;
    QString listTitle() const;
    QString listFooter() const;
    // One row per automation, in the centre's order; a row stays the same object while its
    // automation exists, so its draft survives changes of the list.
    const QList<AutomationRowModel*>& rows() const { return list; }
    QList<QObject*> rowObjects() const;
    AutomationRowModel* row(const QString& id) const;
    QString expanded() const { return expandedId.value_or(QString()); }
    bool deletePending() const { return pendingDelete.has_value(); }
    // "Delete “<name>”?".
    QString deleteTitle() const;

    // "New…", and the composer's Done or Cancel.
    Q_INVOKABLE void openComposer();
    Q_INVOKABLE void closeComposer();
    // Opens the row of `id`, closing any other; closes it when it is the open one.
    Q_INVOKABLE void toggle(const QString& id);
    // A row's "Delete…": the question asks about that automation.
    Q_INVOKABLE void requestDelete(const QString& id);
    // The question's answer: delete the pending automation, or keep it.
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();

Q_SIGNALS:
    void changed();
    void composingChanged();
    void expandedChanged();
    void pendingDeleteChanged();

private:
    void rebuild();
    void setComposing(bool composing);
    std::optional<Workflow> workflowOf(const Automation& automation) const;

    AutomationCenter& center;
    FileWorkflowStore* workflows;
    CalendarContext calendar;
    const Clock& clock;
    AutomationRowModel::IconCheck hasIcon;
    QList<AutomationRowModel*> list;
    bool open = false;
    std::optional<QString> expandedId;
    std::optional<Automation> pendingDelete;
};

} // namespace ixo
