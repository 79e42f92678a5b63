#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config python3 git
      libgtest-dev libgmock-dev libbenchmark-dev
      libssl-dev openssl zlib1g-dev libicu-dev libgif-dev libjpeg-dev
      qt6-base-dev qt6-qpa-plugins libhunspell-dev hunspell hunspell-hu hunspell-en-us hunspell-en-gb
      fonts-liberation qt6-translations-l10n
      clang libclang-rt-14-dev clang-format
      libgmime-3.0-dev dovecot-pop3d imagemagick gpgsm poppler-utils xdg-utils
      libjpeg-turbo-progs gifsicle python3-ldap libxml2-utils)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
