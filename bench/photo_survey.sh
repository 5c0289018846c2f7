#!/usr/bin/env bash
# Measures stars as a camera photographs printed charts (bench/photo_star) with
# bench/measure_star and prints one line per measurement: the row, rings, how
# the centre was given (the true one, or --find; "+D" clicked D pixels off),
# the status, PSF sigma R/G/B and Gaussian MTF10 of G each against its truth,
# and the warnings logged (shortened).
#
#   bench/photo_survey.sh [BUILD_DIR] [ROW_PATTERN]
#
# BUILD_DIR defaults to build/ beside this folder; ROW_PATTERN (a grep -E
# expression) picks rows by name. The images live in a temporary folder that
# is removed at the end.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
pattern="${2:-.}"
photo="$build/bench/photo_star"
measure="$build/bench/measure_star"
for tool in "$photo" "$measure"; do
    [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

value() { sed -n "s/^$1=//p" "$2" | head -n 1; }

# measure NAME IMAGE TRUTH RINGS MODE [OFFSET]: MODE is center or find.
measure() {
    local name=$1 image=$2 truth=$3 rings=$4 mode=$5 offset=${6:-0}
    local x y args out=$work/out err=$work/err label=$mode
    x=$(awk -v a="$(value center_x "$truth")" -v d="$offset" 'BEGIN { print a + d }')
    y=$(value center_y "$truth")
    if [ "$mode" = find ]; then args=(--find); else args=(--center "$x,$y"); fi
    [ "$offset" = 0 ] || label="center+$offset"
    "$measure" "$image" "${args[@]}" --rings "$rings" --repeat 1 >"$out" 2>"$err" || true
    local warnings
    warnings=$(sed -n 's/^WARNING *//p' "$err" | cut -c1-60 | sort -u | paste -sd ';' -)
    printf '%-22s %5s %-11s %-15s sigma %s/%s/%s (%s/%s/%s)  mtf10G %s (%s)  %s\n' \
        "$name" "$rings" "$label" "$(value status "$out")" \
        "$(value psf_sigma_R "$out")" "$(value psf_sigma_G "$out")" "$(value psf_sigma_B "$out")" \
        "$(value true_psf_sigma_R "$truth")" "$(value true_psf_sigma_G "$truth")" \
        "$(value true_psf_sigma_B "$truth")" "$(value mtf10_gauss_G "$out")" \
        "$(value true_mtf10_G "$truth")" "${warnings:--}"
}

# row NAME "RINGS..." PHOTO_STAR_OPTIONS...: each ring count with the true
# centre and with --find.
row() {
    local name=$1 rings=$2
    shift 2
    echo "$name" | grep -Eq -- "$pattern" || return 0
    local suffix=tif
    case " $* " in *" --jpeg "*) suffix=jpg ;; esac
    local image=$work/$name.$suffix truth=$work/$name.truth
    "$photo" "$image" "$@" >"$truth" || { echo "$name: photo_star failed" >&2; return 0; }
    for n in $rings; do
        measure "$name" "$image" "$truth" "$n" center
        measure "$name" "$image" "$truth" "$n" find
    done
}

standard=(--size 800x800 --radius 250)
all="42 60 100 200"
row gauss-1.5 "$all" "${standard[@]}"
for len in 5 7; do
    for angle in 0 45 90; do
        row "motion-$len-$angle" "$all" "${standard[@]}" --psf "motion:$len,$angle"
    done
done
for axes in 2.0,1.0 2.5,0.8; do
    for angle in 0 45; do
        row "astig-${axes/,/x}-$angle" "$all" "${standard[@]}" --psf "gauss:$axes,$angle"
    done
done
for disc in 0.05 0.12; do
    row "disc-$disc" "100 200" "${standard[@]}" --disc "$disc"
    row "disc-$disc-cross" "100 200" "${standard[@]}" --disc "$disc" --cross 1
done
row white-card "$all" "${standard[@]}" --white-card
row dot-gain-56-44 "$all" "${standard[@]}" --bright-share 0.44
row dot-gain-60-40 "$all" "${standard[@]}" --bright-share 0.40
row gamma-8bit "$all" "${standard[@]}" --gamma 2.2
row jpeg-q50 "$all" "${standard[@]}" --jpeg 50
row jpeg-q85 "$all" "${standard[@]}" --jpeg 85
row bayer "$all" "${standard[@]}" --bayer bilinear
row lateral-0.25% "$all" --size 1400x800 --radius 250 --center 1100.3,400.7 --lateral 0.25
row vignetting-gradient "$all" "${standard[@]}" --vignetting 0.3 --gradient 0.3,30
row low-contrast-1.5 "400" --size 1000x1000 --radius 450 --contrast 0.5,0.75 --gradient 0.3,30
row label-30% "400" --size 1000x1000 --radius 450 --label 0.3
row r90-in-6000x4000 "42 60" --size 6000x4000 --radius 90 --center 2400.3,1700.7
row cycles-16 "$all" "${standard[@]}" --cycles 16
row cycles-144 "$all" "${standard[@]}" --cycles 144

# A big star clicked off its centre.
name=r1100-clicked
if echo "$name" | grep -Eq -- "$pattern"; then
    "$photo" "$work/$name.tif" --size 2400x2400 --radius 1100 >"$work/$name.truth"
    for offset in 0 2 5 10 20; do
        measure "$name" "$work/$name.tif" "$work/$name.truth" 1000 center "$offset"
    done
fi
