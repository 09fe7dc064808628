#!/usr/bin/env bash
# Installs the Debian packages the door needs to build, test and run, when they
# are missing. Safe to run again: it installs nothing that is already there.
set -euo pipefail
packages=(build-essential cmake pkg-config googletest libgtest-dev libgmock-dev
          libncurses-dev libzip-dev libiso9660-dev libcdio-dev xorriso genisoimage
          lrzsz tmux socat clang libclang-rt-14-dev
          liblhasa-dev unar unzip lhasa arj arc libbz2-dev liblzma-dev libsqlite3-dev
          dpkg-dev groff-base
          # the real ENiGMA board of tests/boards/enigma (npm comes with this
          # machine's nodejs; libvips-dev for the image module it builds)
          nodejs python3 libvips-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
