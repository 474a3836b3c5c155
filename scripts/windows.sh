#!/usr/bin/env bash
# The Windows build of Vexaro, made and proven on Linux: MinGW-w64 cross
# compiler, libraries built from Debian's own source packages, Wine to run it.
#
#   scripts/windows.sh build     tools + libraries (cached) + build/win64
#                                (the windows-mingw preset of CMakePresets.json)
#   scripts/windows.sh test      build and package, then every Windows test under
#                                Wine with the zip's own vexaro.exe and the
#                                Codex agent's own codex.exe (fetched once)
#   scripts/windows.sh package   build, then cpack: dist/vexaro-VERSION-windows-x64.zip
#                                and the installer dist/vexaro-VERSION-windows-x64-setup.exe,
#                                signed when VEXARO_SIGN_PKCS12 names a certificate
#   scripts/windows.sh bench     vexaro.exe --status under Wine next to Linux
#   scripts/windows.sh deps      only the cached libraries (Qt included)
#   scripts/windows.sh qt        only Qt; prints its prefix
#
# The libraries land in ${VEXARO_WIN_DEPS:-~/.cache/vexaro-win64-deps}/<versions>
# (Qt in .../qt6-base-<version>_gcc-<version>, the agent's codex.exe in
# .../agent/codex-<version>) and are reused by every later run and every
# checkout; a fresh machine builds them from scratch (about 6 minutes on two
# idle cores, 27 on a busy shared one; Qt about 30 more, 65 on a busy one).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps_base="${VEXARO_WIN_DEPS:-$HOME/.cache/vexaro-win64-deps}"
build_dir="$root/build/win64"
host=x86_64-w64-mingw32
jobs="${VEXARO_WIN_JOBS:-$(nproc)}"

log() { echo "windows.sh: $*" >&2; }
die() { echo "windows.sh: FAILED: $*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---------------------------------------------------------------- tools
install_tools() {
  local packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 unzip dpkg-dev cmake ninja-build pkg-config perl curl ca-certificates
    libgtest-dev googletest nlohmann-json3-dev libtomlplusplus-dev libboost-dev
    libspdlog-dev libfmt-dev nsis osslsigncode qt6-base-dev-tools xvfb x11-utils x11-apps
  )
  local missing=() p
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  local need_update=0
  # Source packages: a deb-src twin of every Debian deb822 sources file, so
  # `apt-get source` reaches exactly the archive the machine already uses.
  local f twin
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    case "$f" in *vexaro-src-*) continue ;; esac
    grep -q '^URIs:.*debian' "$f" || continue
    grep -q '^Types:.*deb-src' "$f" && continue
    twin="/etc/apt/sources.list.d/vexaro-src-$(basename "$f")"
    if [ ! -e "$twin" ]; then
      sed 's/^Types:.*/Types: deb-src/' "$f" | as_root tee "$twin" >/dev/null
      need_update=1
    fi
  done
  if [ -e /etc/apt/sources.list ] && grep -q '^deb .*debian' /etc/apt/sources.list \
     && ! grep -q '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null; then
    twin=/etc/apt/sources.list.d/vexaro-src-legacy.list
    if [ ! -e "$twin" ]; then
      grep '^deb .*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' | as_root tee "$twin" >/dev/null
      need_update=1
    fi
  fi
  if [ ${#missing[@]} -gt 0 ] || [ "$need_update" = 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    as_root apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
  fi
}


# ---------------------------------------------------------------- libraries
# Debian's source of $1, fetched once into $deps_base/sources: the newest
# version of the archive that can actually be downloaded (a security update
# may be listed before the mirror carries its files). Prints the version.
source_version() {
  local name="$1" store="$deps_base/sources" dsc version
  mkdir -p "$store"
  dsc="$(ls "$store/${name}_"*.dsc 2>/dev/null | sort -V | tail -n1 || true)"
  if [ -n "$dsc" ]; then
    dsc="$(basename "$dsc" .dsc)"
    echo "${dsc#"${name}_"}"
    return
  fi
  for version in $(apt-cache showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | uniq); do
    if (cd "$store" && apt-get source -qq --download-only "${name}=${version}" >/dev/null 2>&1); then
      echo "${version#*:}"
      return
    fi
    # What did arrive of it (the upstream tarball is named without the
    # Debian revision) goes, so the next version starts clean.
    local upstream="${version#*:}"
    rm -f "$store/${name}_${upstream}"* "$store/${name}_${upstream%-*}.orig"* 2>/dev/null || true
  done
}

# Unpacks the fetched source of $1 (version $2) below $3; prints the directory.
fetch_source() {
  local name="$1" version="$2" into="$3" store="$deps_base/sources"
  mkdir -p "$into"
  rm -rf "$into/$name-src"
  dpkg-source -x "$store/${name}_${version}.dsc" "$into/$name-src" >/dev/null 2>&1 \
    || die "the source of $name $version did not unpack"
  echo "$into/$name-src"
}

deps_key() {
  local ssl curl u8 gtest gcc
  ssl="$(source_version openssl)"; curl="$(source_version curl)"
  u8="$(source_version utf8proc)"
  gtest="$(dpkg-query -W -f='${Version}' googletest)"
  gcc="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
  [ -n "$ssl" ] && [ -n "$curl" ] && [ -n "$u8" ] || die "apt-get source finds no openssl/curl/utf8proc (deb-src entry missing?)"
  echo "openssl-${ssl}_curl-${curl}_utf8proc-${u8}_gtest-${gtest}_gcc-${gcc}" | tr ':~+' '._.'
}

# Header-only libraries: Debian's own headers, seen through links so that
# the cross build never searches /usr/include, and the small package files
# (cmake/win-deps) that let CMake and pkg-config find them and utf8proc.
# Cheap, so written on every run.
write_header_configs() {
  local prefix="$1"
  local h
  for h in nlohmann toml++ boost spdlog fmt; do
    ln -sfn "/usr/include/$h" "$prefix/include/$h"
  done
  local u8_version
  u8_version="$(source_version utf8proc)"
  cmake -DPREFIX="$prefix" \
    -DTOMLPP_VERSION="$(dpkg-query -W -f='${Version}' libtomlplusplus-dev | sed 's/-.*//')" \
    -DJSON_VERSION="$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')" \
    -DUTF8PROC_VERSION="${u8_version%%-*}" \
    -P "$root/cmake/win-deps/package_files.cmake" >&2 \
    || die "the package files of the Windows libraries were not written"
}

# One builder of the cache at a time: a second run (another checkout, CI
# next to a developer) waits for the first instead of building into the same
# folder. The lock goes with the subshell that took it.
lock_cache() {
  mkdir -p "$deps_base"
  exec 9>"$deps_base/.lock"
  flock -n 9 || { log "waiting for another run that builds the cache in $deps_base"; flock 9; }
}

build_deps() {
  local key prefix
  lock_cache
  key="$(deps_key)"
  prefix="$deps_base/$key"
  if [ -f "$prefix/.complete" ]; then
    write_header_configs "$prefix"
    echo "$prefix"
    return
  fi
  log "building the Windows libraries into $prefix (once per version set)"
  local work="$deps_base/.work-$key"
  rm -rf "$prefix"
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/lib/cmake" "$work"
  local toolchain="$root/cmake/mingw-w64-x86_64.cmake"
  local started=$SECONDS

  # OpenSSL: libcrypto and libssl, static, no tests, no engines as DLLs.
  local ssl_version ssl_src
  ssl_version="$(source_version openssl)"
  ssl_src="$(fetch_source openssl "$ssl_version" "$work")"
  (
    cd "$ssl_src"
    ./Configure mingw64 no-shared no-tests no-module no-engine \
      --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib \
      --openssldir='C:/Program Files/Common Files/SSL' >"$work/openssl-configure.log" 2>&1 \
      && make -j"$jobs" build_libs >"$work/openssl-build.log" 2>&1 \
      && make install_dev >"$work/openssl-install.log" 2>&1
  ) || die "OpenSSL for Windows did not build (logs in $work)"
  log "OpenSSL $ssl_version built ($((SECONDS - started)) s)"

  # libcurl on OpenSSL. No CA file or folder is compiled in: the program
  # names one (SSL_CERT_FILE) or uses the Windows certificate store.
  local curl_version curl_src
  curl_version="$(source_version curl)"
  curl_src="$(fetch_source curl "$curl_version" "$work")"
  cmake -S "$curl_src" -B "$work/curl-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVEXARO_WIN_DEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON \
    -DENABLE_UNICODE=ON -DHTTP_ONLY=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DENABLE_THREADED_RESOLVER=ON >"$work/curl-configure.log" 2>&1 \
    || die "curl for Windows did not configure (log: $work/curl-configure.log)"
  cmake --build "$work/curl-build" -j "$jobs" >"$work/curl-build.log" 2>&1 \
    && cmake --install "$work/curl-build" >"$work/curl-install.log" 2>&1 \
    || die "curl for Windows did not build (log: $work/curl-build.log)"
  log "curl $curl_version built ($((SECONDS - started)) s)"

  # utf8proc: one C file.
  local u8_version u8_src
  u8_version="$(source_version utf8proc)"
  u8_src="$(fetch_source utf8proc "$u8_version" "$work")"
  $host-gcc-posix -O2 -DUTF8PROC_STATIC -c "$u8_src/utf8proc.c" -o "$work/utf8proc.o"
  $host-ar rcs "$prefix/lib/libutf8proc.a" "$work/utf8proc.o"
  cp "$u8_src/utf8proc.h" "$prefix/include/"

  # GoogleTest from the source Debian ships in /usr/src/googletest.
  cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -Dgtest_force_shared_crt=OFF \
    >"$work/gtest-configure.log" 2>&1 \
    && cmake --build "$work/gtest-build" -j "$jobs" >"$work/gtest-build.log" 2>&1 \
    && cmake --install "$work/gtest-build" >"$work/gtest-install.log" 2>&1 \
    || die "GoogleTest for Windows did not build (logs in $work)"

  write_header_configs "$prefix"
  echo "$key" >"$prefix/.complete"
  rm -rf "$work"
  log "Windows libraries ready in $((SECONDS - started)) s"
  echo "$prefix"
}

# Qt's base module (Core, Gui, Widgets, Test and the Windows platform
# plugin) as DLLs, cross-built from Debian's qt6-base source against the
# host tools of the same version (qt6-base-dev-tools). A cache entry of its
# own, keyed by Qt's and the compiler's versions only, so a security update of
# OpenSSL or curl does not rebuild it. Prints the prefix.
qt_key() {
  local qt gcc
  qt="$(source_version qt6-base)"
  gcc="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
  [ -n "$qt" ] || die "apt-get source finds no qt6-base (deb-src entry missing?)"
  local host_qt
  host_qt="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)"
  [ "${host_qt#*:}" = "${qt#*:}" ] \
    || die "qt6-base-dev-tools $host_qt is not the version of the qt6-base source ($qt)"
  echo "qt6-base-${qt}_gcc-${gcc}" | tr ':~+' '._.'
}

build_qt() {
  local key prefix
  lock_cache
  key="$(qt_key)"
  prefix="$deps_base/$key"
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    return
  fi
  log "building Qt for Windows into $prefix (once per Qt and compiler version; about 30 minutes on two idle cores)"
  local work="$deps_base/.work-$key" started=$SECONDS version src
  rm -rf "$prefix" "$work"
  mkdir -p "$work"
  version="$(source_version qt6-base)"
  src="$(fetch_source qt6-base "$version" "$work")"
  # Everything the program does not use is off. tabletevent: Debian's source
  # leaves out the wintab headers. dynamicgl with opengl off does not compile
  # in 6.4.2, and the Windows plugin does not link without direct2d.
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
    -DFEATURE_icu=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_libpng=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_zstd=OFF -DFEATURE_glib=OFF \
    -DFEATURE_fontconfig=OFF -DFEATURE_sql_sqlite=OFF \
    >"$work/qt-configure.log" 2>&1 \
    || die "Qt for Windows did not configure (log: $work/qt-configure.log)"
  log "Qt configured ($((SECONDS - started)) s)"
  cmake --build "$work/build" -j "$jobs" >"$work/qt-build.log" 2>&1 \
    || die "Qt for Windows did not build (log: $work/qt-build.log)"
  cmake --install "$work/build" >"$work/qt-install.log" 2>&1 \
    || die "Qt for Windows did not install (log: $work/qt-install.log)"
  # A release build keeps symbol tables that triple the DLLs' size.
  find "$prefix/bin" "$prefix/plugins" -name '*.dll' -exec $host-strip --strip-all {} +
  # Qt's licence texts travel with its DLLs.
  mkdir -p "$prefix/licenses"
  cp "$src"/LICENSES/* "$prefix/licenses/" && cp "$src/debian/copyright" "$prefix/licenses/debian-copyright" \
    || die "Qt's licence texts are missing from its source"
  echo "$version" >"$prefix/.source-version"
  echo "$key" >"$prefix/.complete"
  rm -rf "$work"
  log "Qt for Windows ready in $((SECONDS - started)) s"
  echo "$prefix"
}

# cpp-httplib, which the fake HTTPS services of the window's Windows tests
# use: Debian's -dev package holds only its declarations (the code is in a
# Linux library), so the single header comes from Debian's source package,
# with Debian's patches, into a cache entry of its own. Prints its folder.
httplib_dir() {
  local version dir work src
  lock_cache
  version="$(source_version cpp-httplib)"
  [ -n "$version" ] || die "apt-get source finds no cpp-httplib (deb-src entry missing?)"
  dir="$deps_base/cpp-httplib-$(echo "$version" | tr ':~+' '._.')"
  if [ ! -f "$dir/.complete" ]; then
    work="$deps_base/.work-cpp-httplib"
    rm -rf "$work" "$dir"
    src="$(fetch_source cpp-httplib "$version" "$work")"
    mkdir -p "$dir/include"
    cp "$src/httplib.h" "$dir/include/" && cp "$src/LICENSE" "$dir/" \
      || die "no httplib.h in Debian's cpp-httplib $version"
    echo "$version" >"$dir/.complete"
    rm -rf "$work"
  fi
  echo "$dir/include"
}

# ---------------------------------------------------------------- the agent
# The Codex agent's own Windows build, for the Wine tests: the version and
# npm's sha512 pinned in tests/agent/package-lock.json (the release the Linux
# agent tests run), fetched once with npm pack, checked against that pin,
# and only codex.exe kept in the cache. Prints the path of codex.exe.
agent_exe() {
  local lock="$root/tests/agent/package-lock.json" pinned version integrity
  command -v node >/dev/null || die "node is needed to read $lock"
  pinned="$(node -e '
    const p = require(process.argv[1]).packages["node_modules/@openai/codex-win32-x64"];
    if (p && p.version && p.integrity) console.log(p.version + " " + p.integrity);' "$lock")"
  read -r version integrity <<<"$pinned"
  [ -n "$integrity" ] || die "no pinned @openai/codex win32-x64 build in $lock"
  local dir="$deps_base/agent/codex-$version"
  lock_cache
  if [ -f "$dir/codex.exe" ] && [ "$(cat "$dir/.complete" 2>/dev/null)" = "$integrity" ]; then
    echo "$dir/codex.exe"
    return
  fi
  command -v npm >/dev/null || die "npm is needed to fetch the Codex agent's Windows build"
  log "fetching @openai/codex@$version (about 165 MB, once)"
  mkdir -p "$deps_base/agent"
  local work tarball actual
  work="$(mktemp -d "$deps_base/agent/.work.XXXXXX")"
  (cd "$work" && npm pack --silent "@openai/codex@$version" >/dev/null) \
    || { rm -rf "$work"; die "npm pack @openai/codex@$version failed"; }
  tarball="$(ls "$work"/*.tgz)"
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    rm -rf "$work"
    die "@openai/codex@$version is not the pinned build ($actual, pinned $integrity)"
  fi
  tar -xzf "$tarball" -C "$work" package/vendor/x86_64-pc-windows-msvc/bin/codex.exe \
    || { rm -rf "$work"; die "no codex.exe in @openai/codex@$version"; }
  rm -rf "$dir"
  mkdir -p "$dir"
  mv "$work/package/vendor/x86_64-pc-windows-msvc/bin/codex.exe" "$dir/codex.exe"
  echo "$integrity" >"$dir/.complete"
  rm -rf "$work"
  echo "$dir/codex.exe"
}

# ---------------------------------------------------------------- program
build_program() {
  local prefix="$1" qt="$2" httplib
  httplib="$(httplib_dir)"
  . "$root/scripts/ccache_env.sh"
  # A build directory made for another set of libraries starts afresh.
  local cache="$build_dir/CMakeCache.txt"
  if ! grep -qE "^VEXARO_WIN_DEPS_PREFIX:[A-Z]+=$prefix\$" "$cache" 2>/dev/null \
     || ! grep -qE "^VEXARO_WIN_QT_PREFIX:[A-Z]+=$qt\$" "$cache" 2>/dev/null; then
    rm -rf "$build_dir"
  fi
  (cd "$root" && cmake --preset windows-mingw -DVEXARO_WIN_DEPS_PREFIX="$prefix" \
    -DVEXARO_WIN_QT_PREFIX="$qt" -DVEXARO_WIN_HTTPLIB_DIR="$httplib" >/dev/null)
  (cd "$root" && cmake --build --preset windows-mingw -j "$jobs" >&2)
}

# The Linux programs the Wine tests need: the fake services and the
# reference vexaro. CI has built them already (scripts/test.sh).
linux_programs() {
  local linux_build="$root/build/test"
  if [ ! -x "$linux_build/bin/fake_tool_server" ] || [ ! -x "$linux_build/bin/vexaro" ]; then
    . "$root/scripts/ccache_env.sh"
    if [ ! -f "$linux_build/build.ninja" ]; then
      bash "$root/scripts/setup.sh" --test >&2
      (cd "$root" && cmake --preset test >&2)
    fi
    cmake --build "$linux_build" --target fake_tool_server vexaro >&2
  fi
  echo "$linux_build/bin"
}

# The Wine tests in a network namespace of their own when the system allows
# one: only a loopback there, so the dashboard's fixed port cannot collide
# with anything else on the machine and nothing reaches further.
run_wine_tests() {
  local win_bin="$1" linux_bin="$2"
  local script="$root/tests/windows/wine_tests.sh"
  if unshare --net true 2>/dev/null; then
    unshare --net bash -c 'ip link set lo up && exec bash "$@"' _ "$script" "$win_bin" "$linux_bin"
  else
    log "no private network namespace here; the dashboard test needs port 5055 free"
    bash "$script" "$win_bin" "$linux_bin"
  fi
}

project_version() {
  sed -n 's/^project(vexaro VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt" | head -n1
}

# The zip and the installer are cpack's, in one run from the install rules
# (packaging/windows/windows.cmake); the install it runs fails on a DLL that
# Windows does not ship.
package_zip() {
  local version name setup out="$build_dir/package"
  signing_note
  version="$(project_version)"
  [ -n "$version" ] || die "no version in CMakeLists.txt"
  name="vexaro-$version-windows-x64.zip"
  setup="vexaro-$version-windows-x64-setup.exe"
  rm -rf "$out" "$root/dist/$name" "$root/dist/$setup"
  mkdir -p "$out" "$root/dist"
  # strip writes this time into vexaro.exe's header instead of the clock's,
  # so the zip and the installer carry the same bytes (and one signature).
  if ! SOURCE_DATE_EPOCH="$(source_date_epoch)" \
       cpack --config "$build_dir/CPackConfig.cmake" -G "ZIP;NSIS" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    die "cpack could not make the zip and the installer"
  fi
  [ -f "$out/$name" ] || die "cpack wrote no $name (log: $out/cpack.log)"
  [ -f "$out/$setup" ] || die "cpack wrote no $setup (log: $out/cpack.log)"
  mv "$out/$name" "$out/$setup" "$root/dist/"
  bash "$root/scripts/checks/package.sh" --zip "$root/dist/$name" >&2
  log "wrote $root/dist/$name ($(du -k "$root/dist/$name" | cut -f1) KiB)"
  log "wrote $root/dist/$setup ($(du -k "$root/dist/$setup" | cut -f1) KiB)"
}

# The time of the last commit, unless the caller has chosen one.
source_date_epoch() {
  echo "${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"
}

# packaging/windows/sign.cmake signs inside cpack; this says whether it will.
signing_note() {
  if [ -n "${VEXARO_SIGN_PKCS12:-}" ]; then
    [ -f "$VEXARO_SIGN_PKCS12" ] || die "VEXARO_SIGN_PKCS12: no file $VEXARO_SIGN_PKCS12"
    log "signing vexaro.exe and the installer with $VEXARO_SIGN_PKCS12"
  else
    log "VEXARO_SIGN_PKCS12 is not set: nothing is signed"
  fi
}

case "${1:-}" in
  install) install_tools ;;
  deps) install_tools; build_deps >/dev/null; build_qt >/dev/null ;;
  qt) install_tools; build_qt ;;
  build)
    install_tools
    prefix="$(build_deps)"
    qt="$(build_qt)"
    build_program "$prefix" "$qt"
    # The install checks that vexaro.exe imports only DLLs of Windows.
    cmake --install "$build_dir" --prefix "$build_dir/install" >/dev/null \
      || die "vexaro.exe is not self-contained"
    log "built $build_dir/bin/vexaro.exe"
    ;;
  test)
    # The zip's own vexaro.exe is the one tested.
    install_tools
    prefix="$(build_deps)"
    qt="$(build_qt)"
    build_program "$prefix" "$qt"
    package_zip
    unpacked="$(mktemp -d)"
    trap 'rm -rf "$unpacked"' EXIT
    unzip -q "$root/dist/vexaro-$(project_version)-windows-x64.zip" -d "$unpacked"
    agent="$(agent_exe)"
    bash "$root/scripts/ci/windows_signing.sh" "$build_dir" >&2
    VEXARO_WIN_EXE="$(ls "$unpacked"/*/vexaro.exe)" VEXARO_WIN_AGENT="$agent" \
      VEXARO_WIN_SETUP="$root/dist/vexaro-$(project_version)-windows-x64-setup.exe" \
      run_wine_tests "$build_dir/bin" "$(linux_programs)"
    ;;
  bench)
    install_tools
    prefix="$(build_deps)"
    qt="$(build_qt)"
    build_program "$prefix" "$qt"
    VEXARO_WINE_TESTS=bench_status run_wine_tests "$build_dir/bin" "$(linux_programs)"
    ;;
  package)
    install_tools
    prefix="$(build_deps)"
    qt="$(build_qt)"
    build_program "$prefix" "$qt"
    package_zip
    ;;
  *)
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
