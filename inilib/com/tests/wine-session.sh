#!/usr/bin/env bash
# One step of the Lexiform.dll tests, run in a private Wine prefix:
#   setup                 makes a fresh prefix in a temporary folder
#   register DLL          regsvr32, then checks every registry entry it must write
#   cscript SCRIPT N      runs a VBScript client; it must report N checks and 0 failures
#   image EXE DLL PLATFORM  runs the file checker on DLL (no registration needed)
#   client EXE MODE       runs a compiled client; it must end with status 0
#   about EXE             runs the About client on a private Xvfb display
#   unregister DLL        regsvr32 /u, then checks that every key is gone
#   progid DLL64 [DLL32]  in a 64-bit prefix: the shared ProgID key outlives unregistering one
#                         bitness while the other view's class still names it; without DLL32
#                         a 32-bit view class key written with reg stands in for the 32-bit DLL
#   cleanup               stops the prefix's processes and deletes the prefix
# Environment: LEXIFORM_WINE (the loader: wine for 32-bit, wine64 for 64-bit programs),
# LEXIFORM_WINEARCH (win32 or win64), LEXIFORM_WINE_STATE (folder that records the prefix).
set -euo pipefail
: "${LEXIFORM_WINE:?}" "${LEXIFORM_WINEARCH:?}" "${LEXIFORM_WINE_STATE:?}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=$LEXIFORM_WINEARCH
wineserver=/usr/lib/wine/wineserver
prefix_record=$LEXIFORM_WINE_STATE/wineprefix

readonly CLSID='{94C6BDF4-E4C7-4610-B02C-7E6A466D579C}'
readonly IID='{BF05788B-136F-405F-9A12-3DD40B4530BC}'
readonly LIBID='{5476B700-7509-49EC-B0FD-5C32EFFE62D1}'
readonly PROGID='Lexiform.LexiformObject'
readonly REGISTERED_KEYS=("HKCR\\CLSID\\$CLSID" "HKCR\\$PROGID" "HKCR\\Interface\\$IID"
                          "HKCR\\TypeLib\\$LIBID")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

use_prefix() {
    [ -s "$prefix_record" ] || fail "no Wine prefix: run the setup step first"
    WINEPREFIX=$(cat "$prefix_record")
    export WINEPREFIX
}

# Lets the prefix's processes end (which also saves its registry); kills what hangs.
end_wine_session() {
    timeout 60 "$wineserver" -w || "$wineserver" -k
}

# wine_value KEY NAME: the data of value NAME (empty NAME: the default value) of KEY.
wine_value() {
    local selector=(/v "$2")
    [ -n "$2" ] || selector=(/ve)
    "$LEXIFORM_WINE" reg query "$1" "${selector[@]}" | tr -d '\r' |
        sed -n 's/^    .*    REG_SZ    //p'
}

expect_value() {
    local actual
    actual=$(wine_value "$1" "$2") || fail "$1 ${2:-(default)} is missing"
    [ "$actual" = "$3" ] || fail "$1 ${2:-(default)} is '$actual', expected '$3'"
    echo "ok   $1 ${2:-(default)} = $3"
}

step_setup() {
    if [ -s "$prefix_record" ]; then rm -rf "$(cat "$prefix_record")"; fi
    mkdir -p "$LEXIFORM_WINE_STATE"
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/lexiform-wine.XXXXXX")
    export WINEPREFIX
    echo "$WINEPREFIX" >"$prefix_record"
    "$LEXIFORM_WINE" wineboot --init
    end_wine_session
    [ -f "$WINEPREFIX/system.reg" ] || fail "wineboot made no prefix in $WINEPREFIX"
    echo "ok   fresh $WINEARCH prefix in $WINEPREFIX"
}

step_register() {
    local dll
    dll=$(windows_path "$1")
    "$LEXIFORM_WINE" regsvr32 /s "$dll" || fail "regsvr32 exited with status $?"
    local platform=win32
    [ "$WINEARCH" = win32 ] || platform=win64
    expect_value "HKCR\\CLSID\\$CLSID" "" "$PROGID"
    expect_value "HKCR\\CLSID\\$CLSID\\InprocServer32" "" "$dll"
    expect_value "HKCR\\CLSID\\$CLSID\\InprocServer32" ThreadingModel Apartment
    expect_value "HKCR\\CLSID\\$CLSID\\ProgID" "" "$PROGID"
    expect_value "HKCR\\CLSID\\$CLSID\\TypeLib" "" "$LIBID"
    expect_value "HKCR\\$PROGID\\CLSID" "" "$CLSID"
    expect_value "HKCR\\Interface\\$IID" "" _LexiformObject
    expect_value "HKCR\\Interface\\$IID\\TypeLib" "" "$LIBID"
    expect_value "HKCR\\Interface\\$IID\\TypeLib" Version 1.0
    expect_value "HKCR\\TypeLib\\$LIBID\\1.0\\0\\$platform" "" "$dll"
    end_wine_session
}

step_unregister() {
    "$LEXIFORM_WINE" regsvr32 /u /s "$(windows_path "$1")" || fail "regsvr32 /u exited with status $?"
    local key
    for key in "${REGISTERED_KEYS[@]}"; do
        if "$LEXIFORM_WINE" reg query "$key" >/dev/null 2>&1; then fail "$key is still registered"; fi
        echo "ok   $key is gone"
    done
    end_wine_session
}

# regsvr BITS ARGS...: runs the regsvr32 of that bitness (a 64-bit prefix has both).
regsvr() {
    local program=regsvr32
    [ "$1" = 64 ] || program='C:\windows\syswow64\regsvr32.exe'
    shift
    "$LEXIFORM_WINE" "$program" /s "$@" || fail "regsvr32 $* exited with status $?"
}

# expect_progid present|absent WHY
expect_progid() {
    local found=absent
    if "$LEXIFORM_WINE" reg query "HKCR\\$PROGID" >/dev/null 2>&1; then found=present; fi
    [ "$found" = "$1" ] || fail "HKCR\\$PROGID is $found $2"
    echo "ok   HKCR\\$PROGID is $found $2"
}

# expect_class BITS present|absent: the class key of that registry view.
expect_class() {
    local found=absent
    if "$LEXIFORM_WINE" reg query "HKCR\\CLSID\\$CLSID\\ProgID" "/reg:$1" >/dev/null 2>&1; then
        found=present
    fi
    [ "$found" = "$2" ] || fail "the $1-bit view's class key is $found"
    echo "ok   the $1-bit view's class key is $found"
}

step_progid() {
    [ "$WINEARCH" = win64 ] || fail "the progid step needs a 64-bit prefix"
    local dll64 dll32=""
    dll64=$(windows_path "$1")
    if [ $# -ge 2 ]; then
        [ -f "$2" ] || fail "no 32-bit DLL at $2: build the win32 preset first"
        dll32=$(windows_path "$2")
    fi
    # The 32-bit view's class registration: the real 32-bit DLL, or its class key alone.
    register32() {
        if [ -n "$dll32" ]; then
            regsvr 32 "$dll32"
        else
            "$LEXIFORM_WINE" reg add "HKCR\\CLSID\\$CLSID\\ProgID" /ve /d "$PROGID" /f /reg:32 >/dev/null ||
                fail "reg add in the 32-bit view failed"
        fi
    }
    unregister32() {
        if [ -n "$dll32" ]; then
            regsvr 32 /u "$dll32"
        else
            "$LEXIFORM_WINE" reg delete "HKCR\\CLSID\\$CLSID" /f /reg:32 >/dev/null ||
                fail "reg delete in the 32-bit view failed"
        fi
    }

    register32
    regsvr 64 "$dll64"
    regsvr 64 /u "$dll64"
    expect_class 64 absent
    expect_class 32 present
    expect_progid present "after unregistering the 64-bit DLL while the 32-bit class names it"
    unregister32
    expect_class 32 absent
    if [ -n "$dll32" ]; then
        expect_progid absent "after unregistering the 32-bit DLL as well"
        register32
        regsvr 64 "$dll64"
        unregister32
        expect_class 64 present
        expect_progid present "after unregistering the 32-bit DLL while the 64-bit class names it"
    fi
    regsvr 64 "$dll64"
    regsvr 64 /u "$dll64"
    expect_progid absent "after unregistering the last class that names it"
    end_wine_session
}

step_cscript() {
    local output
    output=$("$LEXIFORM_WINE" cscript //nologo "$(windows_path "$1")" | tr -d '\r')
    end_wine_session
    echo "$output"
    # cscript ends a script silently, with status 0, at an error it does not trap: only the
    # summary line shows that the script ran to its end.
    grep -qx "lexiform-vbs: $2 checks, 0 failures" <<<"$output" ||
        fail "the script did not report $2 checks and 0 failures"
}

# run_checker EXE ARGS...: runs a checking program, which must end with status 0.
run_checker() {
    local status=0 program
    program=$(windows_path "$1")
    shift
    "$LEXIFORM_WINE" "$program" "$@" | tr -d '\r' || status=$?
    end_wine_session
    [ "$status" -eq 0 ] || fail "the checker reported failures"
}

step_image() { run_checker "$1" "$(windows_path "$2")" "$3"; }

step_client() { run_checker "$1" "$2"; }

step_about() {
    # -displayfd lets Xvfb choose a free display and tell its number. Xvfb gets no handle of
    # ours but that pipe, so that nothing waits on it should it outlive this script.
    xvfb_display_file=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$xvfb_display_file" \
        </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$xvfb_display_file"' EXIT
    for _ in $(seq 100); do
        [ -s "$xvfb_display_file" ] && break
        sleep 0.1
    done
    [ -s "$xvfb_display_file" ] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$xvfb_display_file")"
    step_client "$1" about
}

step_cleanup() {
    [ -s "$prefix_record" ] || return 0
    use_prefix
    "$wineserver" -k || true
    "$wineserver" -w || true
    rm -rf "$WINEPREFIX" "$prefix_record"
    echo "ok   prefix removed"
}

step=${1:?step}
shift
case "$step" in
setup) step_setup ;;
cleanup) step_cleanup ;;
register | unregister | progid | image | cscript | client | about)
    use_prefix
    "step_$step" "$@"
    ;;
*) fail "unknown step $step" ;;
esac
