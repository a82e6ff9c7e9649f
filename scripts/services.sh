# Private test services for scripts/test and scripts/bench. Source it, then call the start_*
# functions; stop_services stops everything they started, by PID.
# Everything lives under one private runtime directory, so nothing touches the user's session.

service_pids=()
service_runtime=""

make_runtime_dir() {
  service_runtime=$(mktemp -d /tmp/quillmere-services.XXXXXX)
  chmod 700 "$service_runtime"
}

# PulseAudio with a null sink and a null source, reachable only through its private socket.
start_pulseaudio() {
  local dir="$service_runtime/pulse"
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  cat >"$dir/default.pa" <<PA
load-module module-null-sink sink_name=quillmere_test_sink sink_properties=device.description=Quillmere-Test-Sink
load-module module-null-source source_name=quillmere_test_source
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
PA
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config" \
    pulseaudio -n -F "$dir/default.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --log-target=stderr >"$dir/log" 2>&1 &
  service_pids+=($!)
  export PULSE_SERVER="unix:$dir/native"
  export PULSE_RUNTIME_PATH="$dir/runtime"
  wait_for_service PulseAudio "$dir/log" pactl info || return 1
  export QUILLMERE_TEST_PULSE=1
}

# A private D-Bus session bus for the MPRIS tests; X clients and players started afterwards
# find it through DBUS_SESSION_BUS_ADDRESS.
start_session_bus() {
  local dir="$service_runtime/dbus"
  mkdir -p "$dir"
  local pid
  if ! pid=$(dbus-daemon --session --address="unix:path=$dir/bus" --fork --print-pid) || [ -z "$pid" ]; then
    echo "services: dbus-daemon did not start" >&2
    return 1
  fi
  service_pids+=("$pid")
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  export QUILLMERE_TEST_SESSION_BUS=1
}

# A private X server; DISPLAY names it. Xvfb picks a free display number itself.
start_xvfb() {
  local fifo="$service_runtime/xvfb-display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$fifo" >"$service_runtime/xvfb.log" 2>&1 &
  service_pids+=($!)
  local number
  if ! read -r -t 10 number <"$fifo" || [ -z "$number" ]; then
    echo "services: Xvfb did not start; its log:" >&2
    cat "$service_runtime/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# openbox on that display, once it has taken the window manager's selection.
start_openbox() {
  openbox --sm-disable >"$service_runtime/openbox.log" 2>&1 &
  service_pids+=($!)
  wait_for_service openbox "$service_runtime/openbox.log" window_manager_running
}

window_manager_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

# picom as the compositor on that display (XRender, no vsync: Xvfb has no GL), once its
# window is there.
start_picom() {
  picom --backend xrender --no-vsync >"$service_runtime/picom.log" 2>&1 &
  service_pids+=($!)
  wait_for_service picom "$service_runtime/picom.log" compositor_running
}

compositor_running() {
  xwininfo -root -tree 2>/dev/null | grep -q '"picom"'
}

# A headless sway (no input devices, the pixman renderer, one 1280x800 output, no XWayland);
# WAYLAND_DISPLAY names its socket by its absolute path and DISPLAY is unset. sway refuses to run
# as root, so root starts it as nobody in a directory of nobody's, which root still reaches.
start_sway() {
  local dir="$service_runtime/sway"
  mkdir -p "$dir"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chmod 711 "$service_runtime"
    chown 65534:65534 "$dir"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  chmod 700 "$dir"
  printf 'output HEADLESS-1 mode 1280x800 position 0 0\nxwayland disable\ndefault_border none\n' \
    >"$service_runtime/sway.config"
  chmod 644 "$service_runtime/sway.config"
  env -i PATH="$PATH" HOME="$dir" XDG_RUNTIME_DIR="$dir" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 "${as[@]}" sway --config "$service_runtime/sway.config" \
    >"$service_runtime/sway.log" 2>&1 &
  service_pids+=($!)
  wait_for_service sway "$service_runtime/sway.log" test -S "$dir/wayland-1" || return 1
  export WAYLAND_DISPLAY="$dir/wayland-1"
  unset DISPLAY
}

# Waits up to 10 s until the command after NAME and LOG succeeds; the service started last
# exiting meanwhile ends the wait at once. Either failure prints its log.
wait_for_service() {
  local name=$1 log=$2
  shift 2
  local tries=0
  until "$@" >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "${service_pids[-1]}" 2>/dev/null; then
      echo "services: $name did not start; its log:" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 0.1
  done
}

stop_services() {
  local pid
  for pid in "${service_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${service_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  service_pids=()
  [ -n "$service_runtime" ] && rm -rf "$service_runtime"
  service_runtime=""
}
