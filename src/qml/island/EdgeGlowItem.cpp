#include "EdgeGlowItem.h"

#include "base/Clock.h"
#include "qml/ImagePiecesNode.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTexture>

#include <vector>

namespace ixo {

namespace {

// The glow's bands: one image node each, and the textures they show, which go with the node.
class BandsNode : public ImagePiecesNode {
public:
    ~BandsNode() override { textures.clear(); }
    // The picture of each band, made fresh for every frame; the old one goes once replaced.
    void show(QQuickWindow& window, const QImage& frame, const QList<QRect>& bands, QSizeF scale) {
        resize(window, int(bands.size()));
        std::vector<std::unique_ptr<QSGTexture>> made;
        for (int i = 0; i < bands.size(); ++i) {
            QSGImageNode* image = piece(i);
            const QRect band = bands.at(i);
            std::unique_ptr<QSGTexture> texture(window.createTextureFromImage(
                frame.copy(band), QQuickWindow::TextureHasAlphaChannel));
            image->setTexture(texture.get());
            made.push_back(std::move(texture));
            image->setRect(QRectF(band.x() * scale.width(), band.y() * scale.height(),
                                  band.width() * scale.width(), band.height() * scale.height()));
            image->markDirty(QSGNode::DirtyMaterial);
        }
        textures = std::move(made);
    }

private:
    std::vector<std::unique_ptr<QSGTexture>> textures;
};

// The item's drawing: passes everything on to the glow it shows, and tells a newly shown glow
// what the item already knows (its size, its scale, whether it is on screen).
class GlowRelay : public Drawing {
public:
    ~GlowRelay() override {
        if (target && inWindow) target->moveToWindow(false);
    }

    EdgeGlowView* glow() const { return target; }

    void show(EdgeGlowView* glow) {
        if (target && inWindow) target->moveToWindow(false);
        target = glow;
        if (!target) return;
        if (size) target->setSize(*size);
        if (scale) target->setScale(*scale);
        target->moveToWindow(inWindow);
    }

    void setSize(QSizeF s) override {
        size = s;
        if (target) target->setSize(s);
    }
    void moveToWindow(bool in) override {
        inWindow = in;
        if (target) target->moveToWindow(in);
    }
    void setScale(qreal ratio) override {
        scale = ratio;
        if (target) target->setScale(ratio);
    }
    QImage render(double t, qreal ratio) const override {
        return target ? target->render(t, ratio) : QImage();
    }

private:
    QPointer<EdgeGlowView> target;
    std::optional<QSizeF> size;
    std::optional<qreal> scale;
    bool inWindow = false;
};

} // namespace

EdgeGlowItem::EdgeGlowItem(QQuickItem* parent)
    : DrawingItem([](AppState&) { return std::make_unique<GlowRelay>(); }, parent,
                  Repaint::onRequest) {}

QSGNode* EdgeGlowItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    EdgeGlowView* shown = glow();
    QQuickWindow* in = window();
    // Until the ring is drawn there is nothing to show, and no frame is made.
    const QList<QRect> bands = shown && in ? shown->ringBands() : QList<QRect>();
    const QImage frame =
        bands.isEmpty() ? QImage() : drawing().render(Clock::monotonicSeconds(), 1);
    if (frame.isNull() || !(width() > 0) || !(height() > 0)) {
        delete old;
        return nullptr;
    }
    auto* node = old ? static_cast<BandsNode*>(old) : new BandsNode;
    node->show(*in, frame, bands, QSizeF(width() / frame.width(), height() / frame.height()));
    return node;
}

EdgeGlowItem::~EdgeGlowItem() {
    QObject::disconnect(repaints);
}

EdgeGlowView* EdgeGlowItem::glow() const {
    return static_cast<GlowRelay&>(drawing()).glow();
}

void EdgeGlowItem::setGlow(EdgeGlowView* glow) {
    auto& relay = static_cast<GlowRelay&>(drawing());
    if (relay.glow() == glow) return;
    QObject::disconnect(repaints);
    relay.show(glow);
    if (glow) repaints = connect(glow, &EdgeGlowView::changed, this, [this] { update(); });
    update();
    Q_EMIT glowChanged();
}

} // namespace ixo
