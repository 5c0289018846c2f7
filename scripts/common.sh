# Shared by scripts/test and scripts/run: package installation and the CMake build.
# shellcheck shell=bash

KALVOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

KALVOR_PACKAGES=(
    g++ cmake ninja-build ccache pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-datavisualization-dev
    libqt6opengl6-dev qt6-image-formats-plugins qt6-qpa-plugins
    libopencv-dev libgdal-dev gdal-bin libgeographiclib-dev
    libboost-dev libeigen3-dev zlib1g-dev libbenchmark-dev libpolyclipping-dev libjemalloc-dev
    xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0 libxtst-dev
    openssl ca-certificates shared-mime-info desktop-file-utils
)

kalvor_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# kalvor_install_packages [package...]: installs what is missing of the given
# packages, or of KALVOR_PACKAGES without arguments.
kalvor_install_packages() {
    local wanted=("$@")
    [ "${#wanted[@]}" -gt 0 ] || wanted=("${KALVOR_PACKAGES[@]}")
    local missing=()
    local pkg
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    kalvor_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    kalvor_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}"
}

# kalvor_build BUILD_DIR [extra cmake arguments...]
kalvor_build() {
    local dir="$1"
    shift
    cmake -S "$KALVOR_ROOT" -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}

# kalvor_check_format: lists the tracked C++ files that the house
# .clang-format would change, and fails when there are any.
kalvor_check_format() {
    local unformatted
    unformatted=$(cd "$KALVOR_ROOT" && git ls-files -z '*.cpp' '*.h' |
        xargs -0 -n 50 -P "$(nproc)" sh -c 'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh |
        sort)
    if [ -n "$unformatted" ]; then
        echo "These files are not in the house format (run scripts/format on them):"
        echo "$unformatted" | sed 's/^/  /'
        return 1
    fi
    echo "Format: every C++ file is in the house format."
}
