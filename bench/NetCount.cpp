// Runs the cases of MessageCases.h under callgrind's control (countCases of CountCases.h) so that
// bench/binding_ratios.sh can read instruction counts per frame. The split case runs first, while
// the host has no script state.
#include "CountCases.h"
#include "MessageCases.h"

int main() {
    tw::bench::countCases(tw::bench::message::cases(), 20000);
    return 0;
}
