#pragma once
// A comparison between the host's way of doing something and a hand-written yardstick doing the same
// work, with the ratio it should stay under; and the two ways of measuring one:
//   timeCase   Google Benchmark: each iteration runs the hand side and then the host's over the same
//              count; the reported time is the host's, the "ratio" counter the quotient of the totals
//              (alternating keeps the machine's drifting load out of the ratio)
//   countCases under callgrind: for each case and side the counters are zeroed, the side runs `n` and
//              then `2n` iterations, and a dump labelled "index:side:k" follows each run; the difference
//              of the two dumps is the cost of `n` iterations without the fixed cost of a run (a case
//              with an empty loop counts it too, as side "empty", for the script to subtract). Prints
//              the cases, one per line: index <TAB> target <TAB> n <TAB> name (bench/binding_ratios.sh
//              reads both).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tw::bench {

struct Case {
    std::string name;
    std::function<void(int)> bound;
    std::function<void(int)> hand;
    double target;
    // The same loop doing nothing but its own bookkeeping: when set, its cost is taken off both sides
    // before they are compared, so that the ratio is the operations' alone.
    std::function<void(int)> empty = {};
};

inline void timeCase(benchmark::State& st, const Case& c, int n) {
    using Clock = std::chrono::steady_clock;
    Clock::duration hand{}, bound{};
    for (auto _ : st) {
        auto t0 = Clock::now();
        c.hand(n);
        auto t1 = Clock::now();
        c.bound(n);
        auto t2 = Clock::now();
        hand += t1 - t0;
        bound += t2 - t1;
        st.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    st.counters["ratio"] = hand.count() ? static_cast<double>(bound.count()) / static_cast<double>(hand.count()) : 0;
    st.counters["target"] = c.target;
    st.SetItemsProcessed(st.iterations() * n);
}

}  // namespace tw::bench
