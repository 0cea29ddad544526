#!/usr/bin/env bash
# The Debian package as a new user meets it: built by cpack, checked by lintian, hardening-check
# and the desktop and AppStream validators, installed with apt-get, run by an unprivileged user
# without a desktop against a page on 127.0.0.1 and the test SMTP server, stopped with SIGTERM,
# removed again.
# Installs system-wide, so it runs only as root (as in CI) and skips where korvani is installed.
# Usage: deb_install_test.sh BUILD_DIR; KORVANI_MAIL_RUN and KORVANI_MAIL_PORT_BASE name
# the mail servers of the ctest fixture.
set -euo pipefail
build=$1
skip=77
if [ "$(id -u)" -ne 0 ]; then echo "skipped: installs a package, needs root"; exit $skip; fi
if dpkg-query -W -f='${Status}' korvani 2>/dev/null | grep -q 'ok installed'; then
    echo "skipped: a korvani package is installed here already"; exit $skip
fi
started=$SECONDS
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
chmod 0755 "$work"
user=korvani-t$$
server=
cleanup() {
    set +e
    [ -n "$server" ] && kill "$server" 2>/dev/null
    pkill -KILL -u "$user" 2>/dev/null && sleep 0.5
    userdel -r "$user" >/dev/null 2>&1
    if dpkg-query -W -f='${Status}' korvani 2>/dev/null | grep -q 'ok installed'; then
        apt-get remove -y -o DPkg::Lock::Timeout=120 korvani >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# --- the package
(cd "$build" && cpack -G DEB -B "$work/pack" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb="$work/pack/korvani_1.8.0-1_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work/pack")"
depends=$(dpkg-deb -f "$deb" Depends)
for d in fonts-ipafont-gothic libqt6webenginecore6-bin libqt6webenginewidgets6 libcurl4 libicu72; do
    grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d: $depends"
done
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/korvani ./usr/share/applications/korvani.desktop \
    ./usr/share/icons/hicolor/scalable/apps/korvani.svg ./usr/share/icons/hicolor/16x16/apps/korvani.png \
    ./usr/share/icons/hicolor/32x32/apps/korvani.png ./usr/share/icons/hicolor/48x48/apps/korvani.png \
    ./usr/share/metainfo/org.korvani.korvani.metainfo.xml ./usr/share/man/man1/korvani.1.gz \
    ./usr/lib/systemd/user/korvani.service ./usr/share/doc/korvani/copyright; do
    grep -qx "$f" <<<"$listing" || fail "package lacks $f"
done
if grep -q 'register-\|korvani.desktop.in' <<<"$listing"; then fail "the portable folder's files are in the package"; fi
# lintian says "running with root privileges is not recommended" on its standard error.
command -v lintian >/dev/null || fail "no lintian (scripts/setup installs it)"
lintian_out=$(lintian "$deb" 2>/dev/null) || true
if grep -q '^E:' <<<"$lintian_out"; then fail "lintian: $lintian_out"; fi
if grep -q 'hardening' <<<"$lintian_out"; then fail "lintian: $lintian_out"; fi
echo "lintian: ${lintian_out:-no tags}"
# The distribution's hardening: PIE, stack protector, FORTIFY_SOURCE, RELRO and BIND_NOW. Control
# flow protection is not among Debian 12's default flags.
command -v hardening-check >/dev/null || fail "no hardening-check (scripts/setup installs devscripts)"
dpkg-deb -x "$deb" "$work/unpacked"
hardening=$(hardening-check --nocfprotection "$work/unpacked/usr/bin/korvani" 2>&1) || fail "hardening-check: $hardening"
echo "$hardening"

# --- installed
apt-get install -y -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
[ -x /usr/bin/korvani ] || fail "no /usr/bin/korvani"
desktop-file-validate /usr/share/applications/korvani.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/org.korvani.korvani.metainfo.xml >"$work/as.log" 2>&1 ||
    { cat "$work/as.log"; fail "appstreamcli validate"; }
metainfo=$(cat /usr/share/metainfo/org.korvani.korvani.metainfo.xml)
grep -q '<summary>.' <<<"$metainfo" || fail "no English summary"
grep -q '<summary xml:lang="ja">.' <<<"$metainfo" || fail "no Japanese summary"
grep -qx 'ExecStart="/usr/bin/korvani"' /usr/lib/systemd/user/korvani.service || fail "the unit does not start /usr/bin/korvani"
if command -v systemd-analyze >/dev/null; then
    mkdir -p "$work/runtime"
    out=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify --man=no /usr/lib/systemd/user/korvani.service 2>&1) ||
        fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
    echo "systemd-analyze verify: clean"
fi

# --- an unprivileged user without a desktop
useradd -m -d "$work/home" -s /bin/sh "$user"
home="$work/home"
mkdir -p "$work/pages"
printf '<html><head><meta charset="utf-8"><title>パッケージ</title></head><body><div>梱包 試験の行</div><div>関係ない行</div></body></html>' \
    >"$work/pages/deb.html"
# The log exists before the server may have opened it: the wait below reads it at once.
: >"$work/pages.log"
/usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/pages" >>"$work/pages.log" 2>&1 &
server=$!
port=
for _ in $(seq 50); do
    port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/pages.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the page server did not start: $(cat "$work/pages.log")"

# setpriv and env exec the program itself, so $! is the program and SIGTERM reaches it alone.
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --reset-env
    env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen)
run_korvani() { # starts it, waits until it catches SIGTERM; sets $pid
    "${as_user[@]}" /usr/bin/korvani >>"$work/korvani.log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do
        mask=$(awk '/^SigCgt:/ {print $2}' /proc/$pid/status 2>/dev/null || echo 0)
        (( (0x$mask >> 14) & 1 )) && return 0
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/korvani.log"; fail "korvani did not come up"
}
stop_korvani() {
    kill -TERM $pid
    for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then fail "korvani did not end within 10 s of SIGTERM"; fi
    local status=0
    wait $pid || status=$?
    [ $status -eq 0 ] || { cat "$work/korvani.log"; fail "korvani ended with $status"; }
}
mode() { stat -c %a "$1"; }

# First start: nothing configured; the settings folder and file are made, the user's alone.
run_korvani
sleep 0.5
stop_korvani
ini="$home/.config/korvani/KVN.ini"
[ -f "$ini" ] || fail "no $ini after the first run"
[ "$(mode "$home/.config/korvani")" = 700 ] || fail "settings folder mode $(mode "$home/.config/korvani")"
[ "$(mode "$ini")" = 600 ] || fail "settings file mode $(mode "$ini")"

# Second start: a target, a condition and the SMTP server with its login; the file made readable
# by others, as an editor or a copy may leave it.
to="deb-$$@example.test"
{
    printf '[MAIL]\r\nSMTP_SERVER=smtp://korvani:pa%%3Ass%%20w%%C3%%B6rd@127.0.0.1:%d\r\n' $((KORVANI_MAIL_PORT_BASE + 25))
    printf 'FROM=korvani@example.test\r\nTO=%s\r\nTIMERTIME=1\r\n' "$to"
    printf '[KEYWORD]\r\nKEY5=梱包\r\n[URL]\r\nURL7=http://127.0.0.1:%d/deb.html\r\n' "$port"
} | iconv -f UTF-8 -t CP932 >"$ini"
chmod 0644 "$ini"
run_korvani
maildir="$KORVANI_MAIL_RUN/Maildir/new"
mail=
for _ in $(seq 600); do
    mail=$(grep -l "X-Envelope-To: $to" "$maildir"/* 2>/dev/null | head -1) && [ -n "$mail" ] && break
    sleep 0.1
done
[ -n "$mail" ] || { cat "$work/korvani.log"; fail "no mail arrived within 60 s"; }
stop_korvani
body=$(/usr/bin/python3 -c 'import email, sys
print(email.message_from_binary_file(open(sys.argv[1], "rb")).get_payload(decode=True).decode())' "$mail")
grep -q '梱包 試験の行' <<<"$body" || fail "mail body: $body"
[ "$(mode "$ini")" = 600 ] || fail "settings file holding a password left at mode $(mode "$ini")"
saved=$(iconv -f CP932 -t UTF-8 "$ini")
grep -q $'^KEY0=梱包\r$' <<<"$saved" || fail "conditions not saved: $saved"
grep -q $'^URL0=http://127.0.0.1:'"$port"$'/deb.html\r$' <<<"$saved" || fail "targets not saved: $saved"
grep -q $'^TEXT0=梱包 試験の行\r$' <<<"$saved" || fail "history not saved: $saved"

# --- removed: the program goes, the user's settings stay
apt-get remove -y -o DPkg::Lock::Timeout=120 korvani >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove"; }
[ ! -e /usr/bin/korvani ] || fail "/usr/bin/korvani left after removal"
[ -f "$ini" ] || fail "the user's settings went with the package"
echo "package built, checked, installed, run by $user, removed: ok in $((SECONDS - started)) s"
