#!/bin/sh
# Installs the build into a temporary prefix and builds the game project against it
# (game_test.sh). Arguments: cmake, build dir, source dir, compiler flags.
set -eu
cmake=$1 build=$2 source=$3 flags=${4:-}
# shellcheck source=install_prefix.sh
. "$(dirname "$0")/install_prefix.sh"
sh "$(dirname "$0")/game_test.sh" "$cmake" "$prefix" "$source" "$flags"
