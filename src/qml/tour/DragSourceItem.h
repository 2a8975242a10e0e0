#pragma once

#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqml.h>

namespace ixo::qml {

// Starts a drag of a file, `url`, as soon as the mouse goes down on it (XDND on X11): what the
// settings guide's card hands to the settings list. The cursor over it is the open hand. The
// drag offers copying or linking the file; nothing of ours takes such a drop, so inside the
// program it ends without an operation. Its children draw it; the drag shows our logo.
class DragSourceItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(DragSource)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)

public:
    explicit DragSourceItem(QQuickItem* parent = nullptr);

    QUrl url() const { return address; }
    void setUrl(const QUrl& url);

Q_SIGNALS:
    void urlChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QUrl address;
};

} // namespace ixo::qml
