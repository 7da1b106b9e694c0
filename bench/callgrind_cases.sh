# Sourced by the ratio scripts. count_cases OUT_DIR BINARY [ARG]: runs a case counter under
# callgrind, its cases to OUT_DIR/cases and its callgrind files to OUT_DIR/cg.*.
count_cases() {
    local out="$1" binary="$2" arg="${3:-}"
    rm -f "$out"/cg.*
    valgrind --tool=callgrind --collect-atstart=yes --callgrind-out-file="$out/cg.%p" \
        "$binary" $arg >"$out/cases" 2>"$out/valgrind.log" || {
        cat "$out/valgrind.log" >&2
        exit 1
    }
}
