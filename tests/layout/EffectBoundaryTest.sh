#!/usr/bin/env bash
# The effect's folder is its own. Outside it, no source includes from it by path and no build
# file puts it on an include path; hosts, fixtures and their tests see the ABI header only.
# The effect's own unit tests (tests/effect) and benchmarks (bench/) reach its headers solely
# through the aud_reverb_core target, which exports the folder as its include directory.
#   EffectBoundaryTest.sh SOURCE_DIR
set -euo pipefail
cd "$1"
effect=src/plugin/effect/Aud_Reverb
status=0
violation() {
    echo "$1"
    status=1
}

roots=()
for root in src tests bench include python examples; do
    if [ -d "$root" ]; then roots+=("$root"); fi
done
outside=$(find "${roots[@]}" -type f \
              \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) \
              -not -path "$effect/*" 2>/dev/null | sort)
for file in $outside; do
    while IFS=: read -r line path; do
        [ -n "$path" ] || continue
        case "$path" in
            *Aud_Reverb* | *plugin/effect*)
                violation "$file:$line: includes $path by the effect's path" ;;
        esac
        if [[ "$path" == ../* ]] &&
            [[ "$(realpath -m "$(dirname "$file")/$path")" == "$PWD/$effect/"* ]]; then
            violation "$file:$line: includes $path from inside the effect"
        fi
        case "$file" in
            tests/effect/* | bench/*) continue ;;
        esac
        if [ -f "$effect/$path" ] && [ ! -f "src/$path" ] &&
            [ ! -f "$(dirname "$file")/$path" ]; then
            violation "$file:$line: includes the effect's $path"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" |
             sed -E 's/^([0-9]+):[^<"]*[<"]([^>"]+)[>"].*/\1:\2/')
done

# The top CMakeLists.txt adds the effect's folder; nothing else names it.
adds_effect=":[[:space:]]*add_subdirectory\\($effect\\)[[:space:]]*$"
for file in $(find . -path ./build\* -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) \
                  -type f -print | sed 's|^\./||' | grep -v "^$effect/" | sort); do
    while IFS=: read -r line text; do
        violation "$file:$line: names the effect's folder: $text"
    done < <(grep -nE 'plugin/effect' "$file" | grep -vE "$adds_effect" || true)
done
exit $status
