#!/usr/bin/env bash
# The signing of the Windows packages (packaging/windows/sign.cmake) with a
# certificate made for the run: a throwaway CA and a code-signing
# certificate under it, in a temporary folder that goes afterwards.
#
#   scripts/ci/windows_signing.sh WIN_BUILD_DIR     (build/win64, configured and
#                                                built; scripts/windows.sh test)
#
# cpack makes the zip and the installer from WIN_BUILD_DIR with VEXARO_SIGN_*
# set; then osslsigncode verify -CAfile passes for the zip's vexaro.exe, the
# one the installer packed, the uninstaller and the installer, and fails for a copy with one
# byte changed. The program is signed once for both packages, and the
# password is on no command line osslsigncode ran with and in no file left
# behind. Then, on one file: a password file, a wrong password, no
# certificate at all.
set -euo pipefail

fail() {
    echo "signing: FAILED: $*" >&2
    exit 1
}

if [ $# -ne 1 ] || [ ! -f "$1/CPackConfig.cmake" ]; then
    fail "usage: windows_signing.sh WIN_BUILD_DIR (configured)"
fi
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
for tool in openssl osslsigncode cpack makensis; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/windows.sh install puts it)"
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Only what each step below sets, never a real certificate of the caller's.
unset VEXARO_SIGN_PKCS12 VEXARO_SIGN_PASSWORD VEXARO_SIGN_PASSWORD_FILE VEXARO_SIGN_TIMESTAMP_URL

# ---- the certificates -----------------------------------------------------------
pki="$work/pki"
mkdir "$pki"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vexaro throwaway CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Vexaro throwaway signer" \
    -keyout "$pki/signer.key" -out "$pki/signer.csr" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >"$pki/signer.ext"
openssl x509 -req -days 2 -in "$pki/signer.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
    -CAcreateserial -extfile "$pki/signer.ext" -out "$pki/signer.pem" 2>/dev/null
# A password CMake and the shell could both mangle.
password='pa;ss "wo rd" $HOME \n'
openssl pkcs12 -export -inkey "$pki/signer.key" -in "$pki/signer.pem" -certfile "$pki/ca.pem" \
    -passout fd:3 -out "$pki/signer.p12" 3<<<"$password"

# Every osslsigncode run is recorded with its arguments, and what it signed
# is kept as signed/N.exe, N counting from 1: the uninstaller exists only
# inside makensis's run.
real_osslsigncode="$(command -v osslsigncode)"
mkdir "$work/stubs" "$work/signed"
cat >"$work/stubs/osslsigncode" <<STUB
#!/bin/sh
printf '%s\\n' "\$*" >>"$work/osslsigncode-calls"
"$real_osslsigncode" "\$@" || exit \$?
out=""; previous=""
for arg in "\$@"; do [ "\$previous" = -out ] && out="\$arg"; previous="\$arg"; done
[ -z "\$out" ] || cp "\$out" "$work/signed/\$(( \$(ls "$work/signed" | wc -l) + 1 )).exe"
STUB
chmod +x "$work/stubs/osslsigncode"
: >"$work/osslsigncode-calls"

verified() {  # FILE
    osslsigncode verify -CAfile "$pki/ca.pem" -in "$1" >"$work/verify.txt" 2>&1
}
# A signed file passes, and a copy with one byte in its middle changed fails.
check_signature() {  # WHAT FILE
    verified "$2" || fail "$1 does not verify: $(tail -3 "$work/verify.txt")"
    local size copy
    copy="$work/changed-$(basename "$2")"
    cp "$2" "$copy"
    size="$(stat -c %s "$copy")"
    printf '\x5a' | dd of="$copy" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
    cmp -s "$2" "$copy" && printf '\xa5' | dd of="$copy" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
    if verified "$copy"; then fail "$1 with one byte changed still verifies"; fi
    rm -f "$copy"
}

# ---- both packages, signed by cpack ---------------------------------------------------
out="$work/packages"
mkdir "$out"
if ! PATH="$work/stubs:$PATH" SOURCE_DATE_EPOCH=1700000000 VEXARO_SIGN_PKCS12="$pki/signer.p12" VEXARO_SIGN_PASSWORD="$password" \
    cpack --config "$build/CPackConfig.cmake" -G "ZIP;NSIS" -B "$out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack could not make the signed packages"
fi
zip="$(ls "$out"/vexaro-*-windows-x64.zip)"
setup="$(ls "$out"/vexaro-*-windows-x64-setup.exe)"
unzip -q "$zip" -d "$work/unzipped"
zip_exe="$(ls "$work"/unzipped/*/vexaro.exe)"
# What makensis packed stays staged beside the installer.
packed_exe="$(ls "$out"/_CPack_Packages/*/NSIS/*/vexaro.exe)"

check_signature "the zip's vexaro.exe" "$zip_exe"
check_signature "the installer's vexaro.exe" "$packed_exe"
check_signature "the installer" "$setup"
cmp -s "$zip_exe" "$packed_exe" || fail "the zip and the installer carry different vexaro.exe"
signs="$(grep -c '^sign ' "$work/osslsigncode-calls" || true)"
[ "$signs" = 3 ] || fail "osslsigncode signed $signs times, not 3 (the program, the uninstaller, the installer)"
# The second is the uninstaller, an NSIS program of its own.
cmp -s "$work/signed/1.exe" "$zip_exe" || fail "the first file signed was not the program"
cmp -s "$work/signed/3.exe" "$setup" || fail "the last file signed was not the installer"
grep -qa 'Nullsoft' "$work/signed/2.exe" || fail "the second file signed is not an NSIS program"
check_signature "the uninstaller" "$work/signed/2.exe"
if grep -qF "$password" "$work/osslsigncode-calls" "$work/cpack.log"; then
    fail "the password was on osslsigncode's command line or in cpack's output"
fi
if grep -rlF -- "$password" "$out" >"$work/leaks.txt"; then
    fail "the password stayed in $(head -n1 "$work/leaks.txt")"
fi

# ---- one file, with cmake -P -------------------------------------------------
unsigned="$work/unsigned.exe"
cp "$build/bin/vexaro.exe" "$unsigned"
sign_one() {  # FILE, with the environment the caller gives
    cmake -DVEXARO_SIGN_FILE="$1" -P "$root/packaging/windows/sign.cmake" >"$work/sign-one.log" 2>&1
}

# The password from a file (ending in a line end, as an editor leaves it).
printf '%s\n' "$password" >"$pki/password.txt"
cp "$unsigned" "$work/from-file.exe"
VEXARO_SIGN_PKCS12="$pki/signer.p12" VEXARO_SIGN_PASSWORD_FILE="$pki/password.txt" \
    sign_one "$work/from-file.exe" || fail "signing with a password file: $(cat "$work/sign-one.log")"
check_signature "a file signed with a password file" "$work/from-file.exe"

# A wrong password fails the step and leaves the file as it was.
cp "$unsigned" "$work/wrong.exe"
if VEXARO_SIGN_PKCS12="$pki/signer.p12" VEXARO_SIGN_PASSWORD="not the password" sign_one "$work/wrong.exe"; then
    fail "a wrong password did not fail the signing"
fi
cmp -s "$unsigned" "$work/wrong.exe" || fail "a failed signing changed the file"
if compgen -G "$work/wrong.exe.*" >/dev/null || compgen -G "$work/.sign-*" >/dev/null; then
    fail "a failed signing left files: $(ls -A "$work")"
fi

# Without a certificate nothing is signed.
cp "$unsigned" "$work/plain.exe"
sign_one "$work/plain.exe" || fail "without a certificate: $(cat "$work/sign-one.log")"
cmp -s "$unsigned" "$work/plain.exe" || fail "a file changed without a certificate"

echo "signing: the zip's vexaro.exe, the installer's, the uninstaller and the installer verify against the run's CA;" \
    "one changed byte fails; the password stays off every command line"
