#!/usr/bin/env bash
# Builds the Debian package from the test build ($1), installs it on this
# machine and runs the installed /usr/bin/vexaro --status against the fake
# tool server, in a throwaway CODEX_HOME. The package is removed again
# afterwards unless vexaro was installed before the check.
#
#   package.sh --zip dist/vexaro-VERSION-windows-x64.zip
# checks the Windows zip instead (scripts/windows.sh package runs it): one
# top folder named as the zip, the stripped vexaro.exe, its icon, Qt and the
# C++ runtime beside it, Qt's licences, and the read-me as Notepad reads it
# (UTF-8 with a byte-order mark, CR LF).
set -euo pipefail

fail() {
    echo "package: FAILED: $*" >&2
    exit 1
}

check_zip() {
    local zip="$1" top entries work root file
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
    [ -f "$zip" ] || fail "no zip at $zip"
    top="$(basename "$zip" .zip)"
    entries="$(unzip -Z1 "$zip")" || fail "$zip is not a zip"
    if grep -qv "^$top/" <<<"$entries"; then
        fail "$zip holds files outside $top/: $(grep -v "^$top/" <<<"$entries" | head -n3)"
    fi
    # The program, and what the window needs beside it: a Windows with
    # nothing installed has neither Qt nor MinGW's C++ runtime.
    for file in vexaro.exe vexaro.ico DOC_TRUOC.txt libstdc++-6.dll libgcc_s_seh-1.dll \
        libwinpthread-1.dll Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
        imageformats/qico.dll licenses/Qt/SOURCE.txt licenses/Qt/LGPL-3.0-only.txt; do
        grep -qx "$top/$file" <<<"$entries" || fail "$zip lacks $top/$file"
    done
    work="$(mktemp -d)"
    trap "rm -rf '$work'" EXIT
    unzip -q "$zip" -d "$work"
    # The byte-order mark, then the text with CR before every LF.
    { printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$root/packaging/windows/DOC_TRUOC.txt"; } |
        cmp -s - "$work/$top/DOC_TRUOC.txt" ||
        fail "DOC_TRUOC.txt is not packaging/windows/DOC_TRUOC.txt as UTF-8 with a byte-order mark and CR LF"
    # A stripped program keeps no symbol table; Qt's DLLs are stripped when
    # their cache is built.
    local symbols binary
    while IFS= read -r binary; do
        symbols="$(x86_64-w64-mingw32-objdump -t "$binary")" || fail "objdump cannot read $binary"
        if grep -q '^\[ *[0-9]*\]' <<<"$symbols"; then
            fail "${binary#"$work/"} in the zip is not stripped"
        fi
    done < <(find "$work/$top" -name vexaro.exe -o -name 'Qt6*.dll' -o -path '*/platforms/*.dll')
    # One program for the window and the console: a console program (CUI) that
    # lets go of a console opened for it alone when the window starts. A GUI
    # program would lose the console of the shell it was typed into.
    local headers
    headers="$(x86_64-w64-mingw32-objdump -p "$work/$top/vexaro.exe")" || fail "objdump cannot read vexaro.exe"
    grep -q '^Subsystem.*(Windows CUI)' <<<"$headers" || fail "vexaro.exe in the zip is not a console program"
    echo "package: $(basename "$zip") holds $(wc -l <<<"$entries") entries under $top/"
}

if [ "${1:-}" = "--zip" ]; then
    [ $# -eq 2 ] || fail "usage: package.sh --zip ZIP"
    check_zip "$2"
    exit 0
fi

if [ $# -lt 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
    echo "package: FAILED: give a configured build directory as the first argument" >&2
    exit 1
fi
build="$(cd "$1" && pwd)"
out="$build/package"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
for tool in cpack dpkg-deb dpkg-shlibdeps apt-get; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/setup.sh installs it)"
done

# A no-op after scripts/test.sh; builds what is missing when run on its own.
cmake --build "$build" --target vexaro fake_tool_server >/dev/null

rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    fail "cpack could not build the Debian package"
fi
debs=("$out"/vexaro_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one vexaro_*.deb in $out"; fi
deb="${debs[0]}"
echo "package: built $(basename "$deb")"

# The layout the desktop and the window's icon lookup rely on.
contents="$(dpkg-deb --contents "$deb" | awk '{print $NF}')"
for path in ./usr/bin/vexaro ./usr/share/vexaro/app.png ./usr/share/vexaro/app.ico \
            ./usr/share/applications/vexaro.desktop \
            ./usr/share/icons/hicolor/256x256/apps/vexaro.png \
            ./usr/share/icons/hicolor/scalable/apps/vexaro.svg; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
depends="$(dpkg-deb --field "$deb" Depends)"
grep -q "libc6" <<<"$depends" || fail "Depends was not computed by dpkg-shlibdeps: $depends"
# A program with the desktop window needs Qt from the system.
if objdump -p "$build/bin/vexaro" 2>/dev/null | grep "NEEDED.*libQt6Widgets" >/dev/null; then
    grep -q "libqt6widgets6" <<<"$depends" || fail "the package does not depend on Qt: $depends"
fi
# The entry's syntax, when the validator (desktop-file-utils) is there.
if command -v desktop-file-validate >/dev/null 2>&1; then
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/vexaro.desktop >"$out/vexaro.desktop"
    desktop-file-validate --no-hints "$out/vexaro.desktop" || fail "vexaro.desktop is not a valid desktop entry"
fi

was_installed=0
if dpkg-query -W -f='${Status}' vexaro 2>/dev/null | grep -q 'install ok installed'; then
    was_installed=1
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    if [ "$was_installed" -eq 0 ] && dpkg-query -W vexaro >/dev/null 2>&1; then
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=600 \
            vexaro >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT

# --reinstall: a package of the same version may already be there from an
# earlier run, and it must be replaced by the one just built. Another apt or
# dpkg on the machine holds its lock for a while; waiting for it is not a
# failure of the package.
if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
        --reinstall --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
    cat "$work/apt.log" >&2
    fail "apt-get could not install $(basename "$deb")"
fi
[ -x /usr/bin/vexaro ] || fail "/usr/bin/vexaro is missing after the install"
echo "package: installed $(dpkg-query -W -f='${Package} ${Version}' vexaro)"

"$build/bin/fake_tool_server" --log "$work/requests.log" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do
    grep -q "export VEXARO_ZENTAVO_BASE=" "$work/server.out" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.out" >&2; fail "the fake tool server ended"; }
    sleep 0.1
done
# Only the three settings the server announces are taken from its output.
env_args=()
while IFS='=' read -r name value; do
    case "$name" in
        SSL_CERT_FILE | VEXARO_TOOL_SERVER_BASE | VEXARO_ZENTAVO_BASE) env_args+=("$name=$value") ;;
    esac
done < <(sed -n 's/^[[:space:]]*export \([A-Z_]*=.*\)$/\1/p' "$work/server.out")
[ ${#env_args[@]} -eq 3 ] || { cat "$work/server.out" >&2; fail "could not read the fake tool server's export lines"; }

# Recording stand-ins, so nothing the program might run reaches the machine.
mkdir -p "$work/codex" "$work/tmp" "$work/home" "$work/stubs"
for stub in pkill killall xdg-open open taskkill; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/stub_calls"\n' "$stub" "$work" >"$work/stubs/$stub"
    chmod +x "$work/stubs/$stub"
done

status=0
output="$(cd "$work" && env "${env_args[@]}" CODEX_HOME="$work/codex" TEMP="$work/tmp" HOME="$work/home" \
    PATH="$work/stubs:$PATH" timeout 60 /usr/bin/vexaro --status </dev/null 2>"$work/stderr")" || status=$?
[ "$status" -eq 0 ] || { cat "$work/stderr" >&2; fail "/usr/bin/vexaro --status ended with status $status"; }
first_line="${output%%$'\n'*}"
case "$first_line" in
    "Current: "*) ;;
    *) cat "$work/stderr" >&2; fail "/usr/bin/vexaro --status printed '$first_line', not 'Current: ...'" ;;
esac
grep -q "Executable: /usr/bin/vexaro" "$work/tmp/vexaro.log" ||
    fail "the log in TEMP does not show the installed executable"
grep -q "^GET /api/sync/config" "$work/requests.log" 2>/dev/null ||
    fail "the installed program did not fetch the catalogue from the fake tool server"
echo "package: /usr/bin/vexaro --status printed: $first_line"
