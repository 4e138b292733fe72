# The set-up that the benchmarks under Wine share, for tools/bench-system, tools/bench-soak
# and tools/bench-broadcast to source after tools/widths.sh, with root and build set:
#   bench_isolate ARGS...    as root, runs the script again with ARGS in a network namespace
#                            of its own, so that the ports, loopback addresses and display
#                            belong to this run alone, as in tools/test; brings up its loopback
#   bench_build              builds the Windows programs of the width this machine runs (i686
#                            where it runs 32-bit programs); sets width and dir, that width's
#                            build folder
#   bench_build_host TARGET  builds one target of the host build
#                            (a build's chatter is shown only when it fails)
#   bench_recording          the shared desktop recording, unpacked once into the build
#                            folder; sets frames, its path
#   bench_wine_up            starts the Wine session of dir in bench mode and reads its
#                            environment (LUMORA_WINE and the prefix)
#   bench_wine_down          stops what bench_wine_up started
#   bench_export_node_env    exports what the Node drivers read to reach the Windows side

bench_isolate() {
  if [ -z "${LUMORA_IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    export LUMORA_IN_NETNS=1
    exec unshare -n "$0" "$@"
  fi
  [ -z "${LUMORA_IN_NETNS:-}" ] || ip link set lo up
}

bench_build() {
  width=$(lumora_runnable_width)
  dir=$(lumora_build_dir "$build" "$width")
  echo "bench: the $width programs" >&2
  bench_logged cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$(lumora_toolchain "$root" "$width")" \
    -DCMAKE_BUILD_TYPE=Release
  bench_logged cmake --build "$dir" -j "$(nproc)"
}

bench_build_host() {
  bench_logged cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release
  bench_logged cmake --build "$build/host" -j "$(nproc)" --target "$1"
}

# Runs a build step with its chatter in the benchmarks' build log, shown only when it fails.
bench_logged() {
  mkdir -p "$build"
  "$@" >"$build/bench-build.log" 2>&1 || { cat "$build/bench-build.log" >&2; exit 1; }
}

bench_recording() {
  local corpus=$root/../shared/bench/desktop-141.bgr.xz
  frames=$build/bench/desktop-141.bgr
  [ -f "$corpus" ] || { echo "bench: no recording at $corpus" >&2; exit 2; }
  mkdir -p "$build/bench"
  if [ ! -f "$frames" ] || [ "$corpus" -nt "$frames" ]; then
    xz -dc "$corpus" >"$frames.part"
    mv "$frames.part" "$frames"
  fi
}

bench_wine_up() {
  LUMORA_QUIET=1 "$root/tools/wineenv" up "$dir" bench "$width"
  # shellcheck disable=SC1091
  . "$dir/wine-bench.env"
}

bench_wine_down() {
  LUMORA_QUIET=1 "$root/tools/wineenv" down "$dir" bench "$width"
}

bench_export_node_env() {
  export LUMORA_BIN=$dir/bin LUMORA_NODE_MODULES=$build/node/node_modules LUMORA_WINE_EXEC=$root/tools/wine-exec \
    LUMORA_WINE_ENV=$dir/wine-bench.env
}
