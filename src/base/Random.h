#pragma once

#include <memory>

namespace ixo {

// Where the program's random choices come from: delays, picks and small jitters that make
// motion look alive. Production code takes one by reference so tests can hand in a seeded
// or scripted source and get the same choices every run.
class Random {
public:
    virtual ~Random() = default;

    // A value in [lo, hi); lo when hi <= lo.
    virtual double uniform(double lo, double hi) = 0;
    // True or false with equal odds.
    virtual bool coin() = 0;
    // An index in [0, n); 0 when n <= 0.
    virtual int index(int n) = 0;

    // The system's generator, shared by the whole process.
    static Random& system();
};

// A repeatable source for tests and previews: the same seed gives the same sequence.
std::unique_ptr<Random> seededRandom(unsigned seed);

} // namespace ixo
