#!/usr/bin/env bash
# package_signing.sh UNSIGNED_ZIP WORK RUNNER CHECKS -- PACKAGE_COMMAND...
# Makes a throwaway self-signed certificate, makes the release again with it
# (PACKAGE_COMMAND, which takes the output folder last), and checks the result:
# every binary's Authenticode signature verifies against that certificate,
# SHA256SUMS matches the signed files, removing the signatures gives back the
# unsigned release's bytes (as docs/release.md has a user check a signed release
# against a rebuild), and the signed programs run under Wine (CHECKS, the package
# checks, through RUNNER). The package build's objcopy and osslsigncode run through
# wrappers that record their environments, in which the password must not be.
set -uo pipefail
unsigned_zip=$1 work=$2 runner=$3 checks=$4
shift 4
[ "$1" = "--" ] && shift
rm -rf "$work"
mkdir -p "$work/certificate" "$work/release" "$work/signed" "$work/unsigned" "$work/children"
chmod 700 "$work/certificate"
key=$work/certificate/key.pem certificate=$work/certificate/certificate.pem
bundle=$work/certificate/signer.p12 password=throwaway-$RANDOM
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=PCX plug-ins test signer" -keyout "$key" \
  -out "$certificate" 2>/dev/null || exit 1
openssl pkcs12 -export -inkey "$key" -in "$certificate" -out "$bundle" -passout "pass:$password" || exit 1

command=() wrappers=()
while [ $# -gt 0 ]; do
  case $1 in
    --objcopy | --osslsigncode)
      wrapper=$work/children/$(basename "$2")
      printf '#!/bin/sh\nenv >"%s.$$"\nexec "%s" "$@"\n' "$wrapper" "$2" >"$wrapper" && chmod +x "$wrapper" || exit 1
      command+=("$1" "$wrapper") wrappers+=("$wrapper")
      shift 2
      ;;
    *)
      command+=("$1")
      shift
      ;;
  esac
done

PCX_SIGNING_CERTIFICATE=$bundle PCX_SIGNING_PASSWORD=$password "${command[@]}" "$work/release" || exit 1
name=$(basename "$unsigned_zip" .zip)
(cd "$work/signed" && cmake -E tar xf "$work/release/$name.zip") || exit 1
(cd "$work/unsigned" && cmake -E tar xf "$unsigned_zip") || exit 1
signed=$work/signed/$name

status=0
for wrapper in "${wrappers[@]}"; do
  if ! compgen -G "$wrapper.[0-9]*" >/dev/null; then
    echo "$(basename "$wrapper") never ran"; status=1
  fi
done
if grep -l -F -e "$password" "$work"/children/*.[0-9]*; then
  echo "the password is in the environment of these children of the package build"; status=1
fi
(cd "$signed" && sha256sum --check --strict --quiet SHA256SUMS) || { echo "SHA256SUMS does not match"; status=1; }
for binary in picload.dll picsave.dll pcxconv.exe; do
  if ! osslsigncode verify -CAfile "$certificate" -in "$signed/$binary" >"$work/$binary.verify" 2>&1; then
    echo "$binary: the signature does not verify:"; cat "$work/$binary.verify"; status=1
  fi
  osslsigncode remove-signature -in "$signed/$binary" -out "$work/$binary.unsigned" >/dev/null || status=1
  if ! cmp -s "$work/$binary.unsigned" "$work/unsigned/$name/$binary"; then
    echo "$binary without its signature differs from the unsigned release"; status=1
  fi
done
if ! (cd "$work/signed" && "$runner" "$checks" "$name"); then
  echo "the package checks failed on the signed release"; status=1
fi
rm -rf "$work/certificate"  # a throwaway, but a private key all the same
[ $status -eq 0 ] && echo "signed, verified, the same bytes without the signatures, and run under Wine"
exit $status
