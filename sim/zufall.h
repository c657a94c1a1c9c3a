// The simulator's own random numbers. The standard library's distributions (and std::shuffle)
// may draw differently from one library to the next; these are written out here, so that a seed
// replays the same scheduling, desks and shuffles with any standard library.
//
// The generator is xoshiro256** (Blackman, Vigna), seeded through SplitMix64. Integers in a
// range are drawn by rejection (no bias), fractions from the upper 53 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace sim {

class Zufall {
public:
    explicit Zufall(std::uint64_t seed = 0) {
        for (std::uint64_t& s : s_) s = splitmix(seed);
    }

    // The next 64 random bits.
    std::uint64_t operator()() {
        const std::uint64_t r = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return r;
    }

    // Uniform in [0, n); 0 for n == 0.
    std::uint64_t unter(std::uint64_t n) {
        if (n == 0) return 0;
        // 2^64 mod n: values below it would make the low residues more likely.
        const std::uint64_t grenze = (0 - n) % n;
        for (;;) {
            const std::uint64_t x = (*this)();
            if (x >= grenze) return x % n;
        }
    }

    // Uniform in [von, bis]; `von` when bis < von.
    template <class T>
    T zahl(T von, T bis) {
        if (bis <= von) return von;
        const auto breite = static_cast<std::uint64_t>(bis) - static_cast<std::uint64_t>(von);
        const std::uint64_t r = breite == UINT64_MAX ? (*this)() : unter(breite + 1);
        return static_cast<T>(static_cast<std::uint64_t>(von) + r);
    }

    // Uniform in [0, 1).
    double bruch() { return static_cast<double>((*this)() >> 11) * 0x1.0p-53; }

    // Uniform in [von, bis); `von` when bis <= von.
    double gleich(double von, double bis) { return bis <= von ? von : von + (bis - von) * bruch(); }

    // True with probability p.
    bool chance(double p) { return bruch() < p; }

    // Fisher–Yates from the back.
    template <class It>
    void mischen(It anfang, It ende) {
        const auto n = static_cast<std::uint64_t>(std::distance(anfang, ende));
        for (std::uint64_t i = n; i > 1; --i) {
            const std::uint64_t j = unter(i);
            if (j != i - 1) std::iter_swap(std::next(anfang, static_cast<std::ptrdiff_t>(i - 1)),
                                           std::next(anfang, static_cast<std::ptrdiff_t>(j)));
        }
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t splitmix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t s_[4];
};

}  // namespace sim
