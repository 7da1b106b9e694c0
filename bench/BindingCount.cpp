// Runs every case of BindingCases.h under callgrind's control so that bench/binding_ratios.sh can
// read instruction counts per iteration: for each case and side, the counters are zeroed, the side
// runs `n` and then `2n` iterations, and a dump follows each run. The difference of the two dumps is
// the cost of `n` iterations without the fixed cost of a run. Prints the cases, one per line:
//   index <TAB> target <TAB> n <TAB> name
// Argument "nojit" turns LuaJIT's compiler off first (nothing under PUC Lua).
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BindingCases.h"

int main(int argc, char** argv) {
    const bool jit = !(argc > 1 && std::strcmp(argv[1], "nojit") == 0);
    const int n = 20000;
    tw::bench::setJit(jit);
    auto cases = tw::bench::cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Warm up both sides: metatables built, strings interned, traces compiled.
        c.hand(n);
        c.bound(n);
        for (const char* side : {"hand", "bound"}) {
            const auto& run = std::strcmp(side, "hand") == 0 ? c.hand : c.bound;
            for (int k = 1; k <= 2; ++k) {
                std::string label = std::to_string(i) + ":" + side + ":" + std::to_string(k);
                CALLGRIND_ZERO_STATS;
                run(k * n);
                CALLGRIND_DUMP_STATS_AT(label.c_str());
            }
        }
        std::printf("%zu\t%.2f\t%d\t%s\n", i, c.target, n, c.name.c_str());
    }
    return 0;
}
