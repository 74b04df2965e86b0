#!/usr/bin/env bash
# Packs the sample library folder beside this script into resources/sampleLibrary.tgz, the same
# bytes on every run (sorted names, fixed owner and times, no gzip time stamp). Run by hand after
# changing the sample library.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tar -C "$here" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@978307200 -cf - "Vellowick Library" \
  | gzip -n -9 > "$root/resources/sampleLibrary.tgz"
