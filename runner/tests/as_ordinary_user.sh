#!/bin/sh
# Runs a command as an ordinary user: as it is where it runs as one, as nobody (65534) where
# root runs it, without root's groups and capabilities.
#   as_ordinary_user.sh COMMAND [ARGUMENT]...
if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
fi
exec setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all "$@"
