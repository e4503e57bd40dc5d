#!/usr/bin/env bash
# scripts/setup without root: with no sudo, with a sudo that wants a password and has no terminal,
# with a sudo that works and one whose install fails. A package that no Debian archive has
# (through LM75_SETUP_EXTRA_PACKAGES) is what is missing. Run as root, the cases run as the
# unprivileged user nobody; either way PATH holds only the commands the script needs, so a real
# sudo is never reached.
#
#   setup_check.sh <scripts/setup>
set -uo pipefail
fake=lm75-test-no-such-package
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

# The script runs from a copy in a folder of the test's own: a checkout in a private directory
# (root's home, a mode-700 parent) is closed to nobody, and what is checked here is the script,
# not the checkout's permissions. The folder is under $TMPDIR unless nobody cannot reach that.
work=$(mktemp -d)
chmod 755 "$work"
if [ ${#as_user[@]} -gt 0 ] && ! "${as_user[@]}" test -x "$work"; then
  rmdir "$work"
  work=$(mktemp -d -p /tmp)
  chmod 755 "$work"
fi
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/setup"
chmod 755 "$work/setup"
setup=$work/setup

mkdir "$work/bin"
for tool in bash env dpkg-query grep id; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done

# Fake sudos: each logs its arguments; `sudo -n true` tells whether a password is needed.
make_sudo() {  # folder, exit status of `sudo -n`, exit status of the command
  mkdir -p "$work/$1"
  cat >"$work/$1/sudo" <<SUDO
#!$(command -v bash)
echo "sudo \$*" >>"$work/$1/log"
[ "\$1" = -n ] && exit $2
exit $3
SUDO
  chmod 755 "$work/$1/sudo"
  touch "$work/$1/log"
  chmod 666 "$work/$1/log"
}
make_sudo password 1 0
make_sudo works 0 0
make_sudo fails 0 100

failures=0
# name | folder of the fake sudo (none: no sudo) | exit status | stderr must match | must not match
while IFS='|' read -r name sudo_dir status want unwanted; do
  [ -z "$name" ] && continue
  path=$work/bin
  [ "$sudo_dir" != none ] && path=$work/$sudo_dir:$path
  err=$("${as_user[@]}" env -i PATH="$path" LM75_SETUP_EXTRA_PACKAGES="$fake" \
    bash "$setup" </dev/null 2>&1 >/dev/null)
  got=$?
  problem=""
  [ "$got" -ne "$status" ] && problem="exit $got, expected $status"
  grep -Eq -- "$want" <<<"$err" || problem="$problem; no /$want/"
  [ -n "$unwanted" ] && grep -Eq -- "$unwanted" <<<"$err" && problem="$problem; /$unwanted/"
  if [ -n "$problem" ]; then
    echo "FAIL $name: ${problem#; }"
    sed 's/^/    /' <<<"$err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done <<CASES
no sudo|none|1|missing Debian packages: $fake$|^Installing Debian|sudo: command not found
no sudo: the command that installs them|none|1|^  apt-get update && apt-get install -y --no-install-recommends $fake$|
sudo that wants a password, no terminal|password|1|sudo wants a password.*As root, run:|^Installing Debian
sudo that works|works|0|^Installing Debian packages: $fake$|missing
sudo whose install fails|fails|1|The install failed.*installs them:$|
CASES

# The working sudo must have been asked to install exactly the missing package.
grep -q "^sudo apt-get install -y -qq --no-install-recommends $fake$" "$work/works/log" || {
  echo "FAIL sudo that works: it was not asked to install $fake:"
  sed 's/^/    /' "$work/works/log"
  failures=$((failures + 1))
}

# With nothing missing the script says nothing and asks no one.
err=$("${as_user[@]}" env -i PATH="$work/bin" bash "$setup" </dev/null 2>&1)
got=$?
if [ "$got" -ne 0 ] || [ -n "$err" ]; then
  echo "FAIL nothing missing: exit $got: $err"
  failures=$((failures + 1))
else
  echo "ok   nothing missing"
fi

[ "$failures" -eq 0 ]
