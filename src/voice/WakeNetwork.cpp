#include "voice/WakeNetwork.h"

#include "base/Log.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace ixo {

namespace {

constexpr char magic[8] = {'I', 'X', 'O', 'W', 'A', 'K', 'E', '2'};
// Files of fully connected networks only, from before convolutions.
constexpr char olderMagic[8] = {'I', 'X', 'O', 'W', 'A', 'K', 'E', '1'};
// More would be no small network: a damaged count must not make us allocate gigabytes.
constexpr int mostLayers = 6;
constexpr int mostWidth = 4096;

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : bytes(bytes) {}
    bool u32(quint32& value) {
        if (bytes.size() - at < 4) return false;
        value = qFromLittleEndian<quint32>(bytes.constData() + at);
        at += 4;
        return true;
    }
    bool floats(std::vector<float>& out, qsizetype count) {
        if (count < 0 || (bytes.size() - at) / 4 < count) return false;
        out.resize(std::size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            const quint32 raw = qFromLittleEndian<quint32>(bytes.constData() + at + 4 * i);
            float value;
            std::memcpy(&value, &raw, 4);
            if (!std::isfinite(value)) return false;
            out[std::size_t(i)] = value;
        }
        at += 4 * count;
        return true;
    }
    bool done() const { return at == bytes.size(); }
    bool startsWith(const char (&tag)[8]) const {
        return bytes.size() >= qsizetype(sizeof tag) &&
               std::memcmp(bytes.constData(), tag, sizeof tag) == 0;
    }
    bool header() {
        if (!startsWith(magic)) return false;
        at = sizeof magic;
        return true;
    }

private:
    const QByteArray& bytes;
    qsizetype at = 0;
};

void put(QByteArray& out, quint32 value) {
    char raw[4];
    qToLittleEndian(value, raw);
    out.append(raw, 4);
}

void put(QByteArray& out, const std::vector<float>& values) {
    for (const float v : values) {
        quint32 raw;
        std::memcpy(&raw, &v, 4);
        put(out, raw);
    }
}

std::optional<WakeNetwork> refuse(QString* why, const QString& reason) {
    if (why) *why = reason;
    return std::nullopt;
}

// Whether `layer` (the `index`-th, from 1) can read `steps` rows of `channels` values, and
// what it then gives; the reason when not.
bool follows(const WakeNetwork::Layer& layer, int index, int& steps, int& channels, QString* why) {
    using Kind = WakeNetwork::Layer::Kind;
    const auto no = [&](const QString& reason) {
        if (why) *why = QStringLiteral("layer %1 %2").arg(index).arg(reason);
        return false;
    };
    if (layer.out < 1 || layer.out > mostWidth)
        return no(QStringLiteral("gives %1 values a step").arg(layer.out));
    if (layer.kind == Kind::Dense) {
        if (layer.kernel != 0 || layer.stride != 0)
            return no(QStringLiteral("is dense but has a kernel or stride"));
        if (qint64(layer.in) != qint64(steps) * channels)
            return no(QStringLiteral("takes %1 values after %2 steps of %3")
                          .arg(layer.in)
                          .arg(steps)
                          .arg(channels));
        steps = 1;
    } else {
        if (layer.in != channels)
            return no(QStringLiteral("takes %1 channels after a layer of %2")
                          .arg(layer.in)
                          .arg(channels));
        if (layer.kernel < 1 || layer.kernel > steps || layer.stride < 1 ||
            (steps - layer.kernel) % layer.stride != 0)
            return no(QStringLiteral("reads %1 steps every %2 of %3, leaving some unread")
                          .arg(layer.kernel)
                          .arg(layer.stride)
                          .arg(steps));
        steps = layer.stepsOut(steps);
    }
    channels = layer.out;
    return true;
}

} // namespace

float wakeDot(const float* a, const float* b, int n) {
    float s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += a[i + k] * b[i + k];
    float sum = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

std::optional<WakeNetwork> WakeNetwork::load(const QByteArray& bytes, QString* why) {
    Reader reader(bytes);
    if (reader.startsWith(olderMagic))
        return refuse(why, QStringLiteral("a wake network file of an older, fully connected "
                                          "kind"));
    if (!reader.header()) return refuse(why, QStringLiteral("not a wake network file"));
    quint32 bands = 0, window = 0, pooled = 0, inputKind = 0, count = 0;
    if (!reader.u32(bands) || !reader.u32(window) || !reader.u32(pooled) ||
        !reader.u32(inputKind) || !reader.u32(count))
        return refuse(why, QStringLiteral("the header is cut short"));
    if (bands != quint32(WakeFeatures::bands) || window != quint32(frames) ||
        pooled != quint32(pool))
        return refuse(why, QStringLiteral("made for other features (%1 bands, %2 frames, %3 a "
                                          "step)")
                               .arg(bands)
                               .arg(window)
                               .arg(pooled));
    if (count < 1 || count > quint32(mostLayers))
        return refuse(why, QStringLiteral("%1 layers").arg(count));
    if (inputKind > quint32(Input::AboveBandFloor))
        return refuse(why, QStringLiteral("inputs of an unknown kind (%1)").arg(inputKind));
    WakeNetwork network;
    network.input = Input(inputKind);
    if (!reader.floats(network.mean, inputs) || !reader.floats(network.scale, inputs))
        return refuse(why, QStringLiteral("the input scaling is cut short or not finite"));
    int steps = WakeNetwork::steps, channels = WakeFeatures::bands;
    for (quint32 l = 0; l < count; ++l) {
        quint32 kind = 0, in = 0, out = 0, kernel = 0, stride = 0;
        if (!reader.u32(kind) || !reader.u32(in) || !reader.u32(out) || !reader.u32(kernel) ||
            !reader.u32(stride))
            return refuse(why, QStringLiteral("layer %1 is cut short").arg(l + 1));
        if (kind > 1)
            return refuse(why, QStringLiteral("layer %1 is of kind %2").arg(l + 1).arg(kind));
        // Anything past these is no small network, and would overflow an int.
        if (in > quint32(steps * channels) || out > quint32(mostWidth) ||
            kernel > quint32(WakeNetwork::steps) || stride > quint32(WakeNetwork::steps))
            return refuse(why, QStringLiteral("layer %1 is %2 by %3, a kernel of %4 every %5")
                                   .arg(l + 1)
                                   .arg(in)
                                   .arg(out)
                                   .arg(kernel)
                                   .arg(stride));
        Layer layer;
        layer.kind = kind == 1 ? Layer::Kind::Conv : Layer::Kind::Dense;
        layer.in = int(in);
        layer.out = int(out);
        layer.kernel = int(kernel);
        layer.stride = int(stride);
        QString reason;
        if (!follows(layer, int(l) + 1, steps, channels, &reason)) return refuse(why, reason);
        if (!reader.floats(layer.weights, qsizetype(layer.span()) * layer.out) ||
            !reader.floats(layer.bias, layer.out))
            return refuse(why, QStringLiteral("layer %1 is cut short or not finite").arg(l + 1));
        network.layers.push_back(std::move(layer));
    }
    if (steps * channels != 1)
        return refuse(
            why, QStringLiteral("the last layer gives %1 values, not one").arg(steps * channels));
    if (!reader.done()) return refuse(why, QStringLiteral("bytes left after the last layer"));
    return network;
}

bool WakeNetwork::chains(QString* why) const {
    int steps = WakeNetwork::steps, channels = WakeFeatures::bands;
    if (layers.empty() || layers.size() > std::size_t(mostLayers)) {
        if (why) *why = QStringLiteral("%1 layers").arg(layers.size());
        return false;
    }
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const Layer& layer = layers[l];
        if (!follows(layer, int(l) + 1, steps, channels, why)) return false;
        if (layer.weights.size() != std::size_t(layer.span()) * std::size_t(layer.out) ||
            layer.bias.size() != std::size_t(layer.out)) {
            if (why) *why = QStringLiteral("layer %1 has weights of another size").arg(l + 1);
            return false;
        }
    }
    if (steps * channels != 1) {
        if (why) *why = QStringLiteral("the last layer gives %1 values").arg(steps * channels);
        return false;
    }
    return true;
}

std::optional<WakeNetwork> WakeNetwork::shipped() {
    QFile file(QStringLiteral(":/ixo/wake/network.bin"));
    if (!file.open(QIODevice::ReadOnly)) {
        Log::error(QStringLiteral("Wake word: the network file is missing"));
        return std::nullopt;
    }
    QString why;
    auto network = load(file.readAll(), &why);
    if (!network) Log::error(QStringLiteral("Wake word: the network file is unusable: ") + why);
    return network;
}

QByteArray WakeNetwork::save() const {
    QByteArray out(magic, sizeof magic);
    put(out, quint32(WakeFeatures::bands));
    put(out, quint32(frames));
    put(out, quint32(pool));
    put(out, quint32(input));
    put(out, quint32(layers.size()));
    put(out, mean);
    put(out, scale);
    for (const Layer& layer : layers) {
        put(out, quint32(layer.kind == Layer::Kind::Conv ? 1 : 0));
        put(out, quint32(layer.in));
        put(out, quint32(layer.out));
        put(out, quint32(layer.kernel));
        put(out, quint32(layer.stride));
        put(out, layer.weights);
        put(out, layer.bias);
    }
    return out;
}

void WakeNetwork::prepare(const WakeFeatures::Frame* window, float* input, Input kind) {
    float loudest = WakeFeatures::floor;
    for (int f = 0; f < frames; ++f) {
        float sum = 0;
        for (const float v : window[f])
            sum += v;
        loudest = std::max(loudest, sum / WakeFeatures::bands);
    }
    constexpr int bands = WakeFeatures::bands;
    for (int step = 0; step < frames / pool; ++step) {
        float* row = input + step * bands;
        for (int b = 0; b < bands; ++b) {
            float sum = 0;
            for (int k = 0; k < pool; ++k)
                sum += std::max(window[step * pool + k][std::size_t(b)] - loudest, -range);
            row[b] = sum / pool;
        }
    }
    if (kind != Input::AboveBandFloor) return;
    // A band's floor is the level its quietest tenth of the steps stays under: a step or two
    // that drop out (a click of the gate, a glitch) don't pull it down.
    constexpr int steps = frames / pool;
    constexpr int quietest = steps / 10;
    std::array<float, steps> column;
    for (int b = 0; b < bands; ++b) {
        for (int step = 0; step < steps; ++step)
            column[std::size_t(step)] = input[step * bands + b];
        std::nth_element(column.begin(), column.begin() + quietest - 1, column.end());
        const float floor = column[std::size_t(quietest - 1)];
        for (int step = 0; step < steps; ++step)
            input[step * bands + b] -= floor;
    }
}

float WakeNetwork::probabilityOfInput(const float* prepared) const {
    // Reused: this runs on every frame, on one thread per network user.
    thread_local std::vector<float> now, next;
    now.assign(prepared, prepared + inputs);
    for (int i = 0; i < inputs; ++i)
        now[std::size_t(i)] = (now[std::size_t(i)] - mean[std::size_t(i)]) * scale[std::size_t(i)];
    int steps = WakeNetwork::steps;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const Layer& layer = layers[l];
        const bool last = l + 1 == layers.size();
        const int given = layer.stepsOut(steps), span = layer.span(), hop = layer.hop();
        next.resize(std::size_t(given) * std::size_t(layer.out));
        for (int t = 0; t < given; ++t) {
            const float* slice = now.data() + std::size_t(t) * std::size_t(hop);
            float* row = next.data() + std::size_t(t) * std::size_t(layer.out);
            for (int o = 0; o < layer.out; ++o) {
                const float v =
                    layer.bias[std::size_t(o)] +
                    wakeDot(layer.weights.data() + std::size_t(o) * std::size_t(span), slice, span);
                row[o] = last ? v : std::max(v, 0.0f);
            }
        }
        steps = given;
        now.swap(next);
    }
    return 1.0f / (1.0f + std::exp(-now[0]));
}

float WakeNetwork::probability(const WakeFeatures::Frame* window) const {
    std::vector<float> prepared(inputs);
    prepare(window, prepared.data(), input);
    return probabilityOfInput(prepared.data());
}

} // namespace ixo
