#!/bin/sh
# A scripted dialler for the remote-access stand-in's tests.
#   succeed FILE   reports progress and the line up, writes the dial data it got to FILE, stays up
#   fail CODE      reports progress, then the error
#   exit STATUS    ends at once with that status (1..199 stand for errors 601..799)
#   drop           the line comes up and drops a moment later
case "$1" in
succeed)
    echo "STATE 4"
    echo CONNECTED
    printf '%s|%s|%s|%s\n' "$SIRKANTO_DIAL_ENTRY" "$SIRKANTO_DIAL_NUMBER" "$SIRKANTO_DIAL_USER" \
        "$SIRKANTO_DIAL_PASSWORD" > "$2"
    exec sleep 30
    ;;
fail)
    echo "STATE 4"
    echo "ERROR $2"
    ;;
exit)
    exit "$2"
    ;;
drop)
    echo CONNECTED
    sleep 0.2
    ;;
esac
