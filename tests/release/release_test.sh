#!/bin/bash
# The release tooling from outside: make release refuses to start without its key, and the signer's
# files agree with openssl both ways (its r‖s signature, turned into DER, passes openssl dgst -verify;
# a DER signature made by openssl dgst -sign, turned into a signature file, passes bexo-sign verify).
#   release_test.sh BEXO_SIGN SOURCE_DIR
set -u
sign=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # check WHAT COMMAND...: the command must succeed
    local what=$1
    shift
    if ! "$@" >"$work/out" 2>&1; then
        echo "FAILED: $what"
        cat "$work/out"
        failed=1
    fi
}
refuses() {  # refuses WHAT TEXT COMMAND...: the command must fail and say TEXT
    local what=$1 text=$2
    shift 2
    if "$@" >"$work/out" 2>&1 || ! grep -qF -- "$text" "$work/out"; then
        echo "FAILED: $what"
        cat "$work/out"
        failed=1
    fi
}

# Without a key, or with a key file that is not there, nothing is built.
refuses "make release without BEXO_RELEASE_KEY" "BEXO_RELEASE_KEY is not set" env -u BEXO_RELEASE_KEY "$src/tools/release"
refuses "make release with a missing key file" "does not exist or cannot be read" \
    env BEXO_RELEASE_KEY="$work/no-such-key.pem" "$src/tools/release"

openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem" 2>/dev/null
openssl ec -in "$work/key.pem" -pubout -out "$work/pub.pem" 2>/dev/null
printf 'the program\n%.0s' $(seq 1000) >"$work/Bexo.exe"

# The public key as the build setting takes it: X and Y, the end of the key's DER form.
public=$("$sign" public-key "$work/key.pem")
want=$(openssl ec -in "$work/key.pem" -pubout -outform DER 2>/dev/null | tail -c 64 | od -An -v -tx1 | tr -d ' \n')
[ "$public" = "$want" ] || { echo "FAILED: public key $public, openssl says $want"; failed=1; }
grep -q PRIVATE <<<"$public" && { echo "FAILED: the key shows in the output"; failed=1; }

# Ours to openssl.
check "sign" "$sign" sign "$work/key.pem" "$work/Bexo.exe"
[ "$(wc -c <"$work/Bexo.exe.sig")" = 129 ] || { echo "FAILED: the signature file is not 128 digits and a newline"; failed=1; }
check "to DER" sh -c "'$sign' to-der '$work/Bexo.exe.sig' >'$work/ours.der'"
check "openssl verifies ours" openssl dgst -sha256 -verify "$work/pub.pem" -signature "$work/ours.der" "$work/Bexo.exe"
# Openssl's to ours.
check "openssl signs" openssl dgst -sha256 -sign "$work/key.pem" -out "$work/theirs.der" "$work/Bexo.exe"
check "from DER" sh -c "'$sign' from-der '$work/theirs.der' >'$work/theirs.sig'"
check "we verify openssl's" "$sign" verify "$public" "$work/Bexo.exe" "$work/theirs.sig"
# Another file, or another key, does not verify.
printf 'x' >>"$work/Bexo.exe"
refuses "a changed file" "signature does not verify" "$sign" verify "$public" "$work/Bexo.exe" "$work/theirs.sig"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/other.pem" 2>/dev/null
refuses "another key" "signature does not verify" "$sign" verify "$("$sign" public-key "$work/other.pem")" \
    "$work/Bexo.exe" "$work/Bexo.exe.sig"
refuses "a key that is not P-256" "not an ECDSA P-256 key" sh -c \
    "openssl ecparam -name secp384r1 -genkey -noout -out '$work/p384.pem' && '$sign' public-key '$work/p384.pem'"

[ $failed = 0 ] && echo "release tooling: all checks passed"
exit $failed
