#include "base/Random.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <random>

namespace ixo {

namespace {

class SystemRandom final : public Random {
public:
    double uniform(double lo, double hi) override {
        if (!(hi > lo)) return lo;
        return lo + QRandomGenerator::global()->generateDouble() * (hi - lo);
    }
    bool coin() override { return QRandomGenerator::global()->bounded(2) == 1; }
    int index(int n) override { return n <= 0 ? 0 : int(QRandomGenerator::global()->bounded(n)); }
};

class SeededRandom final : public Random {
public:
    explicit SeededRandom(unsigned seed) : engine(seed) {}
    double uniform(double lo, double hi) override {
        if (!(hi > lo)) return lo;
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(engine);
        return std::min(lo + u * (hi - lo), std::nextafter(hi, lo));
    }
    bool coin() override { return std::uniform_int_distribution<int>(0, 1)(engine) == 1; }
    int index(int n) override {
        return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(engine);
    }

private:
    std::mt19937 engine;
};

} // namespace

Random& Random::system() {
    static SystemRandom instance;
    return instance;
}

std::unique_ptr<Random> seededRandom(unsigned seed) {
    return std::make_unique<SeededRandom>(seed);
}

} // namespace ixo
