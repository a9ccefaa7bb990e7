#!/usr/bin/env bash
# The desktop files as installed: the launcher's entry passes the desktop-entry validator, and with
# the MIME package in the database a ".wgt" file is an application/widget whose default opener can
# be set to the launcher.
set -u
build=$1
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail=0
cmake --install "$build" --prefix "$t" --component desktop >/dev/null || { echo "install failed"; exit 1; }
desktop-file-validate "$t/share/applications/tobrel-launch.desktop" || fail=1
export XDG_DATA_HOME=$t/share XDG_CONFIG_HOME=$t/config XDG_DATA_DIRS=$t/share:/usr/share
mkdir -p "$XDG_CONFIG_HOME"
update-mime-database "$t/share/mime" >/dev/null 2>&1 || { echo "update-mime-database failed"; fail=1; }
: >"$t/x.wgt"
kind=$(cd "$t" && xdg-mime query filetype x.wgt)
[ "$kind" = "application/widget" ] || { echo "x.wgt is '$kind'"; fail=1; }
xdg-mime default tobrel-launch.desktop application/widget
opener=$(xdg-mime query default application/widget)
[ "$opener" = "tobrel-launch.desktop" ] || { echo "the default opener is '$opener'"; fail=1; }
exit $fail
