#!/usr/bin/env bash
# Installs every system package that building, testing and benchmarking need.
# Also generates the German locale the tests use. Does nothing when all of it is present already.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-multimedia-dev qt6-speech-dev
  # the TextToSpeech CMake package needs Qt6QmlIntegration, which only this one ships
  qt6-declarative-dev
  xvfb libxtst-dev
  libpugixml-dev zlib1g-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  hyperfine time
  # the printing tests read the printed PDF back (pdfinfo, pdftotext)
  poppler-utils
  desktop-file-utils shared-mime-info
  fonts-urw-base35 fonts-dejavu-core
  libzxing-dev libzbar-dev
  locales
  libical-dev libgmime-3.0-dev
  libsodium-dev libarchive-dev
  # the importer plug-in's day-date tests run in named time zones
  tzdata
  # the desktop search's extractor over the importer plug-in (Qt 5, its own project)
  libkf5filemetadata-dev
  # scanners: Bluetooth (QtBluetooth over BlueZ), the camera's GStreamer elements, and the fakes the
  # device tests run against (umockdev for udev, python3-dbusmock on a private bus)
  qt6-connectivity-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  umockdev libumockdev-dev python3-dbusmock dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The tests' second pass runs with a decimal comma: the C library needs the German locale too,
# not only Qt.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
  if ! grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen
fi
