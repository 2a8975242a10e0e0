#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace ixo {

class Permissions;

// The settings sheet's Permissions pane: the three grants Ixo needs, each with why and, while
// missing, a way to ask for it; and, where the desktop keeps per-application grants that can go
// stale, a card that resets them while Accessibility or Screen Recording is missing. Follows
// the shared grants, which the window polls while it is shown. Main thread only; the grants
// outlive the model.
class PermissionsPaneModel : public QObject {
    Q_OBJECT
    // {title, detail, icon, granted} per grant: Microphone, Accessibility, Screen Recording.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool resetShown READ resetShown NOTIFY changed)

public:
    explicit PermissionsPaneModel(Permissions& permissions, QObject* parent = nullptr);

    QVariantList rows() const;
    bool resetShown() const;
    // Whether the reset card shows: the desktop keeps grants to reset, and Accessibility or
    // Screen Recording is missing. The microphone plays no part.
    static bool resetShown(bool canReset, bool accessibility, bool screenRecording);

    // The row's "Allow…": asks for the grant of row `index` (0 to 2); any other index does
    // nothing.
    Q_INVOKABLE void allow(int index);
    // "Reset…": clears the desktop's entries, then asks again. The pane does not wait for it.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();

private:
    Permissions& permissions;
};

} // namespace ixo
