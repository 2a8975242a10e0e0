#include "overlay/Layer.h"

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {

const Transaction* innermost = nullptr;

double asNumber(const AnimValue& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return 0;
}

QPointF asPoint(const AnimValue& v) {
    if (const auto* p = std::get_if<QPointF>(&v)) return *p;
    if (const auto* d = std::get_if<double>(&v)) return {*d, *d};
    return {};
}

// One number of the state: replaced, or added to (scales multiply) by an additive animation.
void applyNumber(double& field, const AnimValue& v, bool additive, bool multiplies = false) {
    const double x = asNumber(v);
    if (!additive) field = x;
    else if (multiplies) field *= x;
    else field += x;
}

void applyColour(Rgba& field, const AnimValue& v, bool additive) {
    const auto* c = std::get_if<Rgba>(&v);
    if (!c) return;
    if (!additive) {
        field = *c;
        return;
    }
    field = {field.r + c->r, field.g + c->g, field.b + c->b, field.a + c->a};
}

} // namespace

bool applyKeyPath(LayerState& s, const QString& keyPath, const AnimValue& v, bool additive) {
    LayerTransform& tr = s.transform;
    if (keyPath == u"opacity") applyNumber(s.opacity, v, additive);
    else if (keyPath == u"position") {
        const QPointF p = asPoint(v);
        s.position = additive ? s.position + p : p;
    } else if (keyPath == u"position.x") {
        double x = s.position.x();
        applyNumber(x, v, additive);
        s.position.setX(x);
    } else if (keyPath == u"position.y") {
        double y = s.position.y();
        applyNumber(y, v, additive);
        s.position.setY(y);
    } else if (keyPath == u"transform") {
        const auto* t = std::get_if<LayerTransform>(&v);
        if (!t) return false;
        if (!additive) tr = *t;
        else {
            tr.translationX += t->translationX;
            tr.translationY += t->translationY;
            tr.rotation += t->rotation;
            tr.scaleX *= t->scaleX;
            tr.scaleY *= t->scaleY;
        }
    } else if (keyPath == u"transform.rotation.z" || keyPath == u"transform.rotation")
        applyNumber(tr.rotation, v, additive);
    else if (keyPath == u"transform.scale") {
        applyNumber(tr.scaleX, v, additive, true);
        applyNumber(tr.scaleY, v, additive, true);
    } else if (keyPath == u"transform.scale.x") applyNumber(tr.scaleX, v, additive, true);
    else if (keyPath == u"transform.scale.y") applyNumber(tr.scaleY, v, additive, true);
    else if (keyPath == u"transform.translation") {
        const QPointF p = asPoint(v);
        tr.translationX = (additive ? tr.translationX : 0) + p.x();
        tr.translationY = (additive ? tr.translationY : 0) + p.y();
    } else if (keyPath == u"transform.translation.x") applyNumber(tr.translationX, v, additive);
    else if (keyPath == u"transform.translation.y") applyNumber(tr.translationY, v, additive);
    else if (keyPath == u"fillColor") applyColour(s.fillColor, v, additive);
    else if (keyPath == u"strokeColor") applyColour(s.strokeColor, v, additive);
    else if (keyPath == u"backgroundColor") applyColour(s.backgroundColor, v, additive);
    else if (keyPath == u"shadowColor") applyColour(s.shadowColor, v, additive);
    else if (keyPath == u"shadowOpacity") applyNumber(s.shadowOpacity, v, additive);
    else if (keyPath == u"shadowRadius") applyNumber(s.shadowRadius, v, additive);
    else if (keyPath == u"lineWidth") applyNumber(s.lineWidth, v, additive);
    else if (keyPath == u"cornerRadius") applyNumber(s.cornerRadius, v, additive);
    else return false;
    return true;
}

std::optional<AnimValue> readKeyPath(const LayerState& s, const QString& keyPath) {
    const LayerTransform& tr = s.transform;
    if (keyPath == u"opacity") return s.opacity;
    if (keyPath == u"position") return s.position;
    if (keyPath == u"position.x") return s.position.x();
    if (keyPath == u"position.y") return s.position.y();
    if (keyPath == u"transform") return tr;
    if (keyPath == u"transform.rotation.z" || keyPath == u"transform.rotation") return tr.rotation;
    if (keyPath == u"transform.scale") return tr.scaleX;
    if (keyPath == u"transform.scale.x") return tr.scaleX;
    if (keyPath == u"transform.scale.y") return tr.scaleY;
    if (keyPath == u"transform.translation") return QPointF(tr.translationX, tr.translationY);
    if (keyPath == u"transform.translation.x") return tr.translationX;
    if (keyPath == u"transform.translation.y") return tr.translationY;
    if (keyPath == u"fillColor") return s.fillColor;
    if (keyPath == u"strokeColor") return s.strokeColor;
    if (keyPath == u"backgroundColor") return s.backgroundColor;
    if (keyPath == u"shadowColor") return s.shadowColor;
    if (keyPath == u"shadowOpacity") return s.shadowOpacity;
    if (keyPath == u"shadowRadius") return s.shadowRadius;
    if (keyPath == u"lineWidth") return s.lineWidth;
    if (keyPath == u"cornerRadius") return s.cornerRadius;
    return std::nullopt;
}

void Layer::set(const QString& keyPath, const AnimValue& v) {
    const std::optional<AnimValue> old = readKeyPath(state, keyPath);
    if (!old) return;
    const Transaction* tx = Transaction::current();
    if (tx && tx->duration() > 0) {
        // Start from what is on screen, so a change in the middle of another one doesn't jump.
        AnimValue from = presentationValue(keyPath, tx->now());
        applyKeyPath(state, keyPath, v, false);
        Animation implicit = Animation::basic(keyPath, std::move(from), v, tx->duration());
        implicit.timing(tx->curve()).beginAt(tx->now());
        add(std::move(implicit), keyPath, tx->now());
        return;
    }
    applyKeyPath(state, keyPath, v, false);
}

AnimValue Layer::value(const QString& keyPath) const {
    return readKeyPath(state, keyPath).value_or(AnimValue(0.0));
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    layer->parent = this;
    children.push_back(std::move(layer));
}

void Layer::removeFromSuperlayer() {
    if (!parent) return;
    auto& siblings = parent->children;
    Layer* self = this;
    parent = nullptr;
    // Erasing may drop the last owner of this layer: nothing of it is touched afterwards.
    std::erase_if(siblings, [self](const std::shared_ptr<Layer>& l) { return l.get() == self; });
}

void Layer::add(Animation animation, const QString& key, double now) {
    animation.resolve(now, [this, now](const QString& path) { return presentationValue(path, now); });
    const QString name = key.isEmpty() ? QStringLiteral("#%1").arg(++anonymousKeys) : key;
    remove(name);
    animations.emplace_back(name, std::move(animation));
}

void Layer::remove(const QString& key) {
    std::erase_if(animations, [&key](const auto& entry) { return entry.first == key; });
}

void Layer::removeAllAnimations() { animations.clear(); }

const Animation* Layer::animation(const QString& key) const {
    for (const auto& [name, a] : animations)
        if (name == key) return &a;
    return nullptr;
}

QStringList Layer::animationKeys() const {
    QStringList keys;
    for (const auto& entry : animations) keys << entry.first;
    return keys;
}

void Layer::prune(double t) {
    std::erase_if(animations, [t](const auto& entry) {
        return !entry.second.isKept() && entry.second.finishedAt(t);
    });
    for (const auto& child : children) child->prune(t);
    if (maskLayer) maskLayer->prune(t);
}

LayerState Layer::presentation(double t) const {
    LayerState shown = state;
    std::vector<Animation::Contribution> parts;
    for (const auto& entry : animations) {
        parts.clear();
        entry.second.contributions(t, parts);
        for (const auto& part : parts) applyKeyPath(shown, part.keyPath, part.value, part.additive);
    }
    return shown;
}

AnimValue Layer::presentationValue(const QString& keyPath, double t) const {
    return readKeyPath(presentation(t), keyPath).value_or(AnimValue(0.0));
}

Transaction::Transaction(double now, double duration, TimingCurve curve)
    : start(now), length(std::isfinite(duration) ? std::max(0.0, duration) : 0), timing(curve),
      outer(innermost) {
    innermost = this;
}

Transaction::~Transaction() { innermost = outer; }

const Transaction* Transaction::current() { return innermost; }

} // namespace ixo
