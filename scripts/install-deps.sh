#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need;
# only what is missing, so that a second run does nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-translations-l10n  # Qt's own texts (message box buttons, the save dialog) in the user's language
  libssl-dev
  qtkeychain-qt6-dev gnome-keyring dbus-daemon libsecret-tools
  libglib2.0-bin  # gdbus, with which the tests lock a private keyring and find its process
  clang libclang-rt-14-dev
  dovecot-pop3d
  fpc-source
  python3
  tzdata
  e2fsprogs  # mkfs.ext4, for the tests' small disk that runs full at write-back
  xvfb xauth
  fonts-liberation  # metric twins of the fonts the windows are laid out in
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

export DEBIAN_FRONTEND=noninteractive
# Keep package scripts from starting the system's own services (Dovecot would
# listen on every address); the tests start private instances themselves.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [[ ! -e "$policy" ]]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"
  chmod 755 "$policy"
  created_policy=1
fi
trap 'if [[ $created_policy -eq 1 ]]; then rm -f "$policy"; fi' EXIT

apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
