# Sourced by the viewer's scripts, which set `$server` to the sample server's program.
# serve PORTFILE ARGUMENTS...: starts the sample server with the arguments, in the
# background, and returns once it has written the whole line of its port to PORTFILE, or
# has ended without (then `$port` is empty); `$server_pid` is its process and `$port` its
# port. A slow start under load only makes it wait longer: the test's time-out bounds it.
serve() {
  portfile=$1
  shift
  # A line left from a server started before with this file would be taken for the new
  # one's before the new one has written (or even opened) it.
  rm -f "$portfile"
  "$server" "$@" >"$portfile" &
  server_pid=$!
  until [ -f "$portfile" ] && [ "$(wc -l <"$portfile")" -ge 1 ]; do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  port=$(head -n 1 "$portfile")
}
