# Helpers for the end-to-end tests: run inside an X server (xvfb-run).

# Waits up to $2 seconds for a window named exactly $1; prints its id.
wait_for_window() {
    local name=$1 timeout=${2:-20} id
    for _ in $(seq $((timeout * 10))); do
        id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits up to $2 seconds for process $1 to end; its exit code in $exit_code.
wait_for_exit() {
    local pid=$1 timeout=${2:-10}
    for _ in $(seq $((timeout * 10))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            exit_code=$?
            return 0
        fi
        sleep 0.1
    done
    return 1
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
