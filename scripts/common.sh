# Shared steps of ./run and ./test: install what the build needs, then build.
# Sourced, not run.

VELMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VELMORA_BUILD="$VELMORA_ROOT/build"

# Debian packages the build, the programs and the tests need.
VELMORA_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-l10n-tools
  libboost1.81-dev zlib1g-dev libsqlite3-dev nlohmann-json3-dev libsystemd-dev libsodium-dev libssl-dev openssl
  fonts-dejavu-core tzdata sqlite3
  libreoffice-calc libreoffice-l10n-ka libreoffice-dev poppler-utils
  postgresql-15
  chromium
  # the Debian packages, their manual pages and their test (cpack, dpkg-shlibdeps, lintian,
  # systemd-analyze, a clean Debian root for the install walk, ...)
  dpkg-dev lintian desktop-file-utils systemd curl scdoc debootstrap systemd-container
)
# The browser tests run under node; a node already installed (from Debian or elsewhere, with
# its npm) is used as it is.
command -v node >/dev/null 2>&1 || VELMORA_PACKAGES+=(nodejs npm)

velmora_log() { printf '== %s\n' "$*" >&2; }

velmora_install_packages() {
  local missing=() pkg
  for pkg in "${VELMORA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  velmora_log "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}"
}

velmora_build() {
  if [ ! -f "$VELMORA_BUILD/build.ninja" ]; then
    cmake -S "$VELMORA_ROOT" -B "$VELMORA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$VELMORA_BUILD"
}

# The browser tests' node packages, pinned by tests/waiter/package-lock.json, installed with
# npm ci into the build folder; again only when the lock file has changed.
velmora_browser_packages() {
  local source="$VELMORA_ROOT/tests/waiter" target="$VELMORA_BUILD/waiter-node"
  if [ -d "$target/node_modules/puppeteer-core" ] &&
     cmp -s "$source/package-lock.json" "$target/package-lock.json"; then
    return 0
  fi
  velmora_log "installing the browser tests' node packages (npm ci) into $target"
  mkdir -p "$target"
  cp "$source/package.json" "$source/package-lock.json" "$target/"
  (cd "$target" && npm ci --no-audit --no-fund --loglevel=error)
}
