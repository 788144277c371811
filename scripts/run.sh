#!/bin/sh
# Starts the main executable of the release build on the default simulated machine.
set -eu
cd "$(dirname "$0")/.."
bin=build/release/bin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display: run 'xvfb-run make run' or start from a desktop session" >&2
    exit 1
fi
# The simulated camera's disk: made with sample pictures on first use.
if [ -x "$bin/orvdisk" ]; then
    "$bin/orvdisk" create --sample --if-missing
fi
for exe in orvwin orvdos; do
    if [ -x "$bin/$exe" ]; then
        [ "$exe" = orvwin ] || echo "orvwin is not built yet; starting $exe"
        exec "$bin/$exe" "$@"
    fi
done
echo "no main executable has been built yet" >&2
exit 1
