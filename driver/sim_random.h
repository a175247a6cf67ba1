#pragma once
// Small, fast, seeded random numbers for the simulation: the same seed gives
// the same sky and the same noise on every machine.

#include <cstdint>

namespace driver {

// Mixes a value into a well-spread 64-bit hash (the splitmix64 finaliser).
inline uint64_t Mix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// xoshiro256** generator.
class SimRandom {
public:
    explicit SimRandom(uint64_t seed = 1)
    {
        uint64_t s = seed;
        for (auto& word : state_) {
            s = Mix64(s);
            word = s;
        }
    }

    uint64_t Next()
    {
        const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotl(state_[3], 45);
        return result;
    }

    // Uniform in [0, 1).
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Standard normal (Box-Muller; for set-up work, not per pixel).
    double Normal();

private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t state_[4];
};

// 4096 standard normal deviates at equal probability steps: the per-pixel
// noise draws indexes into it with 12 random bits.
const float* NormalTable();
constexpr int kNormalTableBits = 12;

} // namespace driver
