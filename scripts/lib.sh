# Shared by scripts/run, scripts/test, scripts/bench, scripts/fuzz and scripts/sanitize.
# shellcheck shell=bash
set -euo pipefail

TARN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs every package of a list (scripts/packages.txt by default) that is
# not installed yet.
tarn_install_packages() {
    local list="${1:-$TARN_ROOT/scripts/packages.txt}"
    local wanted missing=()
    mapfile -t wanted < <(grep -v '^\s*#' "$list" | sed '/^\s*$/d')
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if ((${#missing[@]})); then
        echo "Installing missing packages: ${missing[*]}"
        local sudo=()
        [ "$(id -u)" -ne 0 ] && sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# tarn_build <build-dir> <build-type> [extra cmake args...]
tarn_build() {
    local dir="$1" type="$2"
    shift 2
    cmake -S "$TARN_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}

# tarn_with_private_jack_state <build-dir> <command...>: runs a program built
# there (a benchmark) with a JACK metadata folder of its own per process, as
# the tests have (tests/peers/PrivateJackState.c), under
# <build-dir>/benchtmp/jack-state.
tarn_with_private_jack_state() {
    local dir="$1"
    shift
    local library="$dir/tests/peers/libtarn_private_jack_state.so"
    if [ ! -f "$library" ]; then
        "$@"
        return
    fi
    mkdir -p "$dir/benchtmp"
    LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}$library" TARN_JACK_STATE_DIR="$dir/benchtmp/jack-state" "$@"
}
