# WithPrivateKeyring.sh DBUS-RUN-SESSION KEYRING-DAEMON PROGRAM ARGUMENTS...
# Runs the program in a private session bus with a keyring daemon unlocked by a test
# password, whose files and control socket lie in a home folder made for this run alone
# and removed after it. Two runs at once thus share neither a daemon nor a keyring, and
# no run reaches the keyring or the keyring daemon of a desktop.
dbus_run_session=$1
keyring_daemon=$2
shift 2
home=$(mktemp -d "${TMPDIR:-/tmp}/vorn-keyring-XXXXXX") || exit 1
# The bus looks for its runtime folder as it starts.
mkdir -p "$home/.cache" && mkdir -p -m 700 "$home/run" || { rm -rf "$home"; exit 1; }
HOME=$home XDG_DATA_HOME=$home XDG_RUNTIME_DIR=$home/run "$dbus_run_session" -- sh -c '
  printf test-keyring-password | "$0" --unlock --components=secrets >/dev/null && exec "$@"' \
  "$keyring_daemon" "$@"
status=$?
rm -rf "$home"
exit $status
