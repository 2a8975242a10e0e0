#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace ixo {

// The recording dot's picture, the red dot and its glow centred in the item, as the core
// draws it (IslandRows::recordingDot).
class RecordingDotItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(RecordingDotPicture)

public:
    explicit RecordingDotItem(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;
};

} // namespace ixo
