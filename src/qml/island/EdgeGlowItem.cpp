#include "EdgeGlowItem.h"

namespace ixo {

namespace {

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
