#!/bin/sh
# Sets the web share's login: writes the web server's digest password file
# holding exactly one account.
#
#   hash.sh USER REALM PASSWORD
#
# The file's one line is "USER:REALM:HASH", HASH being the MD5 of
# "USER:REALM:PASSWORD" in hexadecimal (the server's htdigest form). It is
# written beside its place and renamed over it, so the server reads either
# the old login or the new one, never a part. A name, realm or password that
# is empty or holds ":" or a line break could not stand in that line: it is
# refused and the file left as it was.
#
# The program runs this through sudo. TAVO_WEB_PASSWORD_FILE names another
# file for a test root only: run through sudo, the script ignores it.
set -eu

file=/etc/lighttpd/tavo.htdigest
if [ -z "${SUDO_USER:-}" ] && [ -n "${TAVO_WEB_PASSWORD_FILE:-}" ]; then
    file=$TAVO_WEB_PASSWORD_FILE
fi

fail() {
    echo "hash.sh: $*" >&2
    exit 1
}

[ $# -eq 3 ] || fail "usage: hash.sh USER REALM PASSWORD"

nl='
'
cr=$(printf '\r')
check() {
    case $2 in
    '') fail "the $1 is empty" ;;
    *:*) fail "the $1 holds a colon" ;;
    *"$nl"* | *"$cr"*) fail "the $1 holds a line break" ;;
    esac
}
check "user name" "$1"
check realm "$2"
check password "$3"

user=$1
realm=$2
hash=$(printf '%s' "$user:$realm:$3" | md5sum | cut -d ' ' -f 1)
[ ${#hash} -eq 32 ] || fail "no MD5 digest"

folder=$(dirname -- "$file")
temporary=$(mktemp "$folder/.tavo.htdigest.XXXXXX") || fail "cannot write in $folder"
trap 'rm -f -- "$temporary"' EXIT
chmod 0640 -- "$temporary"
# The server reads the file with its own group's rights.
if [ "$(id -u)" -eq 0 ] && getent group www-data >/dev/null 2>&1; then
    chgrp www-data -- "$temporary"
fi
printf '%s:%s:%s\n' "$user" "$realm" "$hash" >"$temporary"
mv -f -- "$temporary" "$file"
trap - EXIT
