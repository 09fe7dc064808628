#!/usr/bin/env bash
# Builds the installed libzip's Debian source, with the fuzzer's
# instrumentation and the sanitizers, as a static library under PREFIX.
# Usage: scripts/fuzz_libzip.sh PREFIX [clang]
# The source package comes through apt-get with a private list of sources
# and a private cache inside PREFIX: the machine's apt setup is not changed.
set -euo pipefail
prefix=$1
cc=${2:-clang}
version=$(dpkg-query -W -f='${source:Version}' libzip-dev)  # a binary rebuild (+b1) has its source's version
work=$prefix.src
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache"
. /etc/os-release
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME main" \
  >"$work/sources.list"
apt_opts=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
          -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update -qq
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only "libzip=$version")
dpkg-source --no-check -x "$work"/libzip_*.dsc "$work/src" >/dev/null
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g -O1"
CC=$cc CFLAGS=$flags cmake -S "$work/src" -B "$work/build" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=ON -DENABLE_LZMA=ON -DBUILD_TOOLS=OFF \
  -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
cmake --install "$work/build" >/dev/null
rm -rf "$work"
