# shellcheck shell=sh
# Sourced by the install tests, with cmake and build set: installs the build into a temporary
# prefix ($prefix, below $tmp, removed on exit) and sets libdir to where its libraries went.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
# shellcheck disable=SC2154 # cmake and build: set by the test that sources this
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name ovra.pc)
libdir=$(dirname "$(dirname "$pc")")

# Ends the test as skipped (77) where pkg-config is missing; else points it at the prefix.
pkg_config_or_skip() {
  if ! command -v pkg-config >/dev/null 2>&1; then
    echo "pkg-config not found: its half is skipped"
    exit 77
  fi
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
}
