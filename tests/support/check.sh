# What the scripted tests share: `check DESCRIPTION COMMAND...` runs COMMAND,
# says "ok" or "FAIL" with the description, and counts the failures in
# $failures for the script's exit status.
failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}
