# Sourced by the scripts that run the installed programs (bash).
#
# sandbox_install CMAKE BUILD_DIR DEST: cmake --install of the build into the
#   scratch DESTDIR DEST with the prefix /usr; the programs land in
#   DEST/usr/bin.
# sandbox_as: an array, set by sandbox_user HOME_DIR; it runs a command as
#   the test's user. Root may write anywhere whatever the permission bits
#   say, so as root that user is nobody (setpriv, from util-linux, which
#   every Debian has), and HOME_DIR is made theirs; anyone else is the user
#   themselves.
# sandbox_keep WORK: an array, sandbox_keep, of the sanitizers' settings of
#   a sanitizer build (NAME=VALUE), for a clean environment that would
#   otherwise drop them; a suppressions file is copied into WORK, where the
#   user nobody can read it.
# sandbox_private WORK [BIN] -- COMMAND...: runs COMMAND in a private mount
#   namespace. The serial ports' lock files (LCK..pts_N, which Qt keeps in
#   /var/lock) go into WORK/lock, a folder of the test's own seen only by
#   the programs it starts: a window on this machine that ended without
#   removing its lock must not make an installed program find its pty "in
#   use", and a lock file the test puts there never reaches the machine's
#   lock folder. With BIN, the programs of BIN show in /usr/bin too (an
#   overlay over the machine's /usr/bin, nothing written into it), so that
#   a command line written for an installed package runs as written. A user
#   who is not root gets the namespace through a user namespace, and runs
#   COMMAND as themselves inside a second one. Without mount namespaces the
#   command shares the machine's lock folder (with a note), and with BIN it
#   cannot run at all: sandbox_private then returns 77, as when the overlay
#   cannot be mounted.

sandbox_install() {
    local cmake_cmd=$1 build=$2 dest=$3
    DESTDIR="$dest" "$cmake_cmd" --install "$build" --prefix /usr >"$dest.install.log" 2>&1 ||
        { cat "$dest.install.log"; return 1; }
}

sandbox_user() {
    local home=$1
    sandbox_as=()
    if [ "$(id -u)" -eq 0 ]; then
        command -v setpriv >/dev/null || { echo "setpriv (util-linux) is needed to run as nobody"; return 1; }
        chown -R nobody "$home"
        sandbox_as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    fi
}

sandbox_keep() {
    local work=$1 v value supp
    sandbox_keep=()
    for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
        value=${!v:-}
        [ -n "$value" ] || continue
        if [[ $value =~ (^|:)suppressions=([^:]*) ]]; then
            supp=${BASH_REMATCH[2]}
            cp "$supp" "$work/$v.supp"
            chmod 644 "$work/$v.supp"
            value=${value/suppressions=$supp/suppressions=$work/$v.supp}
        fi
        sandbox_keep+=("$v=$value")
    done
}

sandbox_private() {
    local work=$1 bin=
    shift
    if [ "$1" != -- ]; then bin=$1; shift; fi
    shift  # --
    local locks
    locks=$(readlink -f /var/lock)
    mkdir -p -m 1777 "$work/lock"
    chmod 1777 "$work/lock"
    # In the namespace: the lock folder, then the overlay, then the command.
    local setup='mount --bind "$1" "$2" && shift 2 &&
        if [ "$1" != - ]; then mount -t overlay km4706-bin -o lowerdir="$1":/usr/bin /usr/bin || exit 77; fi &&
        shift && exec "$@"'
    local args=(sh -c "$setup" sh "$work/lock" "$locks" "${bin:--}")
    if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
        unshare --mount "${args[@]}" "$@"
    elif unshare --user --map-root-user --mount true 2>/dev/null; then
        unshare --user --map-root-user --mount "${args[@]}" \
            unshare --user --map-user="$(id -u)" --map-group="$(id -g)" "$@"
    elif [ -n "$bin" ]; then
        echo "no mount namespace here: the installed programs cannot be shown in /usr/bin"
        return 77
    else
        echo "note: no mount namespace here; the test shares the machine's lock folder $locks"
        "$@"
    fi
}
