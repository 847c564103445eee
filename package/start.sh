#!/bin/sh
# Touch Portal's start command on macOS and Linux: sh <plugins>/brenlow/start.sh
#
# brenlow reads version.json from, and writes plugin.log to, its working
# directory, so it runs from this folder. A zip may drop the run bit on the
# way, so it is restored first. exec puts the program in this shell's place:
# Touch Portal's stop reaches the program itself.
cd "$(dirname "$0")" || exit 1
chmod u+x ./brenlow 2>/dev/null
exec ./brenlow
