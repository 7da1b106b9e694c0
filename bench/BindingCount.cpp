// Runs every case of BindingCases.h under callgrind's control (countCases of CountCases.h) so that
// bench/binding_ratios.sh can read instruction counts per iteration.
// Argument "nojit" turns LuaJIT's compiler off first (nothing under PUC Lua).
#include <cstring>

#include "BindingCases.h"
#include "CountCases.h"

int main(int argc, char** argv) {
    const bool jit = !(argc > 1 && std::strcmp(argv[1], "nojit") == 0);
    tw::bench::setJit(jit);
    tw::bench::countCases(tw::bench::cases(), 20000);
    return 0;
}
