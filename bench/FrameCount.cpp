// Runs every case of FrameCases.h under callgrind's control (countCases of CountCases.h) so that
// bench/frame_ratios.sh can read instruction counts per frame.
#include "CountCases.h"
#include "FrameCases.h"

int main() {
    tw::bench::countCases(tw::bench::frameCases(), 20);
    return 0;
}
