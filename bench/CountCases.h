#pragma once
// countCases: the callgrind side of Cases.h, for the counting programs run by bench/binding_ratios.sh.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Cases.h"

namespace tw::bench {

inline void countCases(const std::vector<Case>& cases, int n) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Warm up both sides at both counts: metatables built, strings interned, traces compiled,
        // inputs made.
        for (int k = 1; k <= 2; ++k) {
            c.hand(k * n);
            c.bound(k * n);
        }
        if (c.empty)
            for (int k = 1; k <= 2; ++k) c.empty(k * n);
        for (const char* side : {"hand", "bound", "empty"}) {
            const auto& run = std::strcmp(side, "hand") == 0 ? c.hand : std::strcmp(side, "bound") == 0 ? c.bound : c.empty;
            if (!run) continue;
            // One run more first, uncounted: what the other side left for the allocator to tidy
            // (freed chunks merged at the next large request) is not this side's cost.
            run(n);
            for (int k = 1; k <= 2; ++k) {
                std::string label = std::to_string(i) + ":" + side + ":" + std::to_string(k);
                CALLGRIND_ZERO_STATS;
                run(k * n);
                CALLGRIND_DUMP_STATS_AT(label.c_str());
            }
        }
        std::printf("%zu\t%.2f\t%d\t%s\n", i, c.target, n, c.name.c_str());
    }
}

}  // namespace tw::bench
