#!/bin/sh
# End-to-end check of orvdisk: create, list, export, import, protect and the
# refusals, on files in a temporary folder.
set -eu
ORVDISK="$1"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$ORVDISK" create "$DIR/sub/dir/pal.svd" > /dev/null
[ -f "$DIR/sub/dir/pal.svd" ] || fail "create did not make missing folders"
"$ORVDISK" create "$DIR/sub/dir/pal.svd" 2> "$DIR/err" && fail "create overwrote an existing file"
grep -q "already exists" "$DIR/err" || fail "no message for an existing file"
"$ORVDISK" create --if-missing "$DIR/sub/dir/pal.svd" || fail "--if-missing failed on an existing file"
XDG_DATA_HOME="$DIR/xdg" "$ORVDISK" create --sample --if-missing > /dev/null
[ -f "$DIR/xdg/orv/sample.svd" ] || fail "no sample disk at the default path"
"$ORVDISK" list "$DIR/sub/dir/pal.svd" > "$DIR/list"
grep -q "^ 1  frame" "$DIR/list" || fail "track 1 is not a frame: $(cat "$DIR/list")"
[ "$(grep -c ' field \| frame ' "$DIR/list")" -ge 20 ] || fail "fewer than 20 pictures"

"$ORVDISK" create --ntsc --blank "$DIR/n.svd" > /dev/null
printf 'P6\n4 2\n255\n' > "$DIR/in.ppm"
printf '\377\000\000\377\000\000\000\377\000\000\377\000\000\000\377\000\000\377\000\000\377\000\000\377' >> "$DIR/in.ppm"
"$ORVDISK" import "$DIR/n.svd" 49 "$DIR/in.ppm" --frame --date "1995-06-01 10:30"
"$ORVDISK" list "$DIR/n.svd" | grep -q "^49  frame  .*1995-06-01 10:30" || fail "import not listed"
"$ORVDISK" import "$DIR/n.svd" 50 "$DIR/in.ppm" --frame 2> /dev/null && fail "a frame on track 50 was accepted"
"$ORVDISK" import "$DIR/n.svd" 49 "$DIR/in.ppm" --field 2> /dev/null && fail "recorded over a picture"
"$ORVDISK" export "$DIR/n.svd" 49 "$DIR/out.ppm"
head -c 15 "$DIR/out.ppm" | grep -q "640 480" || fail "export is not 640 x 480"
"$ORVDISK" protect "$DIR/n.svd" on
"$ORVDISK" list "$DIR/n.svd" | grep -q "write protected" || fail "protect on not listed"
"$ORVDISK" import "$DIR/n.svd" 1 "$DIR/in.ppm" --field 2> /dev/null && fail "imported onto a protected disk"
"$ORVDISK" protect "$DIR/n.svd" off
"$ORVDISK" import "$DIR/n.svd" 1 "$DIR/in.ppm" --field

printf 'not a disk' > "$DIR/bad.svd"
"$ORVDISK" list "$DIR/bad.svd" 2> "$DIR/err" && fail "a foreign file was listed"
grep -q "not a usable disk image" "$DIR/err" || fail "no clear message for a foreign file"
echo ok
