# Sourced by the viewer's scripts, which set `$server` to the sample server's program.
# serve PORTFILE ARGUMENTS...: starts the sample server with the arguments, in the
# background, and returns once it has written its port to PORTFILE; `$server_pid` is its
# process and `$port` its port.
serve() {
  portfile=$1
  shift
  "$server" "$@" >"$portfile" &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$portfile" ] && break
    sleep 0.05
  done
  port=$(head -n 1 "$portfile")
}
