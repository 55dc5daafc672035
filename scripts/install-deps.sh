#!/usr/bin/env bash
# Installs every Debian package Quovane needs to build, test and run. Idempotent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang
  libwxgtk3.2-dev libwxbase3.2-1 portaudio19-dev libasound2-dev libportmidi-dev
  zlib1g-dev libboost-dev libmd-dev libfftw3-dev libcairo2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgtk-3-dev libx11-dev libxtst-dev
  xvfb xauth fonts-dejavu-core
  # A small window manager: the GUI tests of the application run their windows under one.
  openbox
  jackd2 libjack-jackd2-dev
  # Peers of the VST 2 layer: plug-ins our host loads, hosts that load ours.
  zam-plugins lsp-plugins-vst dragonfly-reverb-vst ardour audacity qtractor
  # Checks the installed desktop entry.
  desktop-file-utils
  # Opens the user guide and web pages in the desktop's programs.
  xdg-utils
  # A host with a toolkit older than ours: our GTK 2 test host builds on it.
  libgtk2.0-dev
  # Peer amplifier and cabinet plug-ins (LV2) and the host library the side-by-side benchmark loads them with.
  guitarix-lv2 liblilv-dev lilv-utils
)

# A package whose triggers are still pending or awaited is installed all the same.
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -Eq "^install ok (installed|triggers-pending|triggers-awaited)$" ||
    missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
