#pragma once

#include "overlay/Animation.h"
#include "overlay/Rgba.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace ixo {

// Everything a layer draws with. Coordinates are points with y up. A layer's own space is
// its bounds; `position` is where its anchor point (a fraction of the bounds) sits in its
// superlayer's space, and the transform turns and scales it about that point.
struct LayerState {
    QRectF bounds;
    QPointF position;
    QPointF anchorPoint{0.5, 0.5};
    LayerTransform transform;
    double opacity = 1;

    Rgba backgroundColor = clearColor;
    double cornerRadius = 0;
    // Clips the layer's content and sublayers to its (rounded) bounds.
    bool masksToBounds = false;

    // A blurred copy of everything the layer and its sublayers draw, behind them.
    Rgba shadowColor{0, 0, 0, 1};
    double shadowOpacity = 0;
    double shadowRadius = 3;
    QPointF shadowOffset{0, -3};

    // A shape: filled, then stroked, in the layer's own space.
    QPainterPath path;
    Rgba fillColor{0, 0, 0, 1};
    Rgba strokeColor = clearColor;
    double lineWidth = 1;
    Qt::FillRule fillRule = Qt::WindingFill;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;

    // A gradient over the bounds: axial from startPoint to endPoint, or radial from startPoint
    // (the centre) out to endPoint, both in fractions of the bounds; nothing past either end.
    enum class Gradient { None, Axial, Radial };
    Gradient gradient = Gradient::None;
    std::vector<Rgba> colors;
    std::vector<double> locations; // evenly spaced when empty
    QPointF startPoint{0.5, 0};
    QPointF endPoint{0.5, 1};

    // An image drawn into the bounds, keeping its aspect.
    QImage contents;
    double contentsScale = 1;
};

// A node of an overlay drawing: a LayerState, the animations playing on it under their keys,
// sublayers drawn in order above it, and an optional mask whose alpha it is drawn through.
// The model values are what the code set; the presentation at time t is the model with every
// animation applied in the order added. Main thread only.
class Layer {
public:
    Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }

    // The model values. Writing here never animates; use set() for changes that should.
    LayerState& model() { return state; }
    const LayerState& model() const { return state; }

    // Sets an animatable property by key path ("opacity", "position", "position.y",
    // "transform", "transform.rotation.z", "transform.scale", "transform.scale.x",
    // "transform.translation.y", "fillColor", "shadowRadius", ...). Inside a Transaction with a
    // duration this adds an implicit animation from the value on screen to the new one under
    // the key path as key; otherwise it takes effect at once. Unknown paths are ignored.
    void set(const QString& keyPath, const AnimValue& value);
    // The model value of a key path (0 for unknown paths).
    AnimValue value(const QString& keyPath) const;

    void addSublayer(std::shared_ptr<Layer> layer);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return children; }
    Layer* superlayer() const { return parent; }
    void setMask(std::shared_ptr<Layer> layer) { maskLayer = std::move(layer); }
    const std::shared_ptr<Layer>& mask() const { return maskLayer; }

    // Plays `animation` under `key`, replacing whatever played under that key. A missing
    // begin time becomes `now`, a missing start value the value on screen at `now`.
    void add(Animation animation, const QString& key, double now);
    void remove(const QString& key);
    void removeAllAnimations();
    // The animation under `key`, if any.
    const Animation* animation(const QString& key) const;
    QStringList animationKeys() const;
    // Drops the animations that finished by `t` and are not kept, here and in the sublayers.
    void prune(double t);

    // The layer as shown at time t.
    LayerState presentation(double t) const;
    AnimValue presentationValue(const QString& keyPath, double t) const;

private:
    LayerState state;
    std::vector<std::pair<QString, Animation>> animations;
    std::vector<std::shared_ptr<Layer>> children;
    Layer* parent = nullptr;
    std::shared_ptr<Layer> maskLayer;
    quint64 anonymousKeys = 0;
};

// Reads and writes LayerState fields by key path; false or nothing for unknown paths.
bool applyKeyPath(LayerState& state, const QString& keyPath, const AnimValue& value, bool additive);
std::optional<AnimValue> readKeyPath(const LayerState& state, const QString& keyPath);

// Groups changes made with Layer::set. While a Transaction with a duration lives, those
// changes animate from what is on screen at `now` over `duration` seconds along `curve`; while
// an instant one lives (and outside any transaction) they take effect at once. Transactions
// nest: the innermost one decides. Main thread only.
class Transaction {
public:
    Transaction(double now, double duration, TimingCurve curve = TimingCurve::standard());
    // Changes take effect at once.
    static Transaction instant() { return Transaction(0, 0); }
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction(Transaction&&) = delete;

    static const Transaction* current();
    double now() const { return start; }
    double duration() const { return length; }
    TimingCurve curve() const { return timing; }

private:
    double start;
    double length;
    TimingCurve timing;
    const Transaction* outer;
};

} // namespace ixo
