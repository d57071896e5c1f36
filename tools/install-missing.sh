# Sourced by dev.sh and bench/compare-peers.sh.
#   install_missing NAME PACKAGE...
# Installs with apt-get whichever of the Debian packages are not installed yet, through sudo
# when not root; NAME opens its messages.
install_missing() {
    local name=$1
    shift
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "$name: these packages are missing and sudo is not available:" >&2
            echo "  ${missing[*]}" >&2
            echo "$name: install them as root (apt-get install ${missing[*]}) and run again." >&2
            exit 2
        fi
        sudo=(sudo)
    fi
    echo "$name: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
}
