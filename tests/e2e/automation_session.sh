#!/bin/sh
# Runs inside dbus-run-session (a session bus of the test's own): the built
# program as the bus starts it for a client, and as a user starts it.
# Prints one line per step; the test reads them. Every wait is bounded.
EXE="$1"
HOME_DIR="$2"
DATA="$XDG_DATA_HOME"

call() {
    gdbus call --session --dest org.quorvane.Tarvelo --object-path /Tarvelo --timeout 90 \
        --method org.quorvane.Tarvelo.ITarvelo.EvaluateAString "$1" 2>&1
}
owned() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.quorvane.Tarvelo
}
running_for_bus() {
    pgrep -f -- "--home $HOME_DIR --automation" > /dev/null
}

# -EmBedding: neither writes the activation file nor ends.
XDG_DATA_HOME="$HOME_DIR/embedding-data" "$EXE" --home "$HOME_DIR" -EmBedding &
EMBEDDED=$!
sleep 4
if kill -0 "$EMBEDDED" 2> /dev/null; then echo "embedding running: yes"; else echo "embedding running: no"; fi
if [ -e "$HOME_DIR/embedding-data/dbus-1/services/org.quorvane.Tarvelo.service" ]; then
    echo "embedding wrote the file: yes"; else echo "embedding wrote the file: no"; fi
kill -TERM "$EMBEDDED"; wait "$EMBEDDED"; echo "embedding SIGTERM exit $?"

"$EXE" --home "$HOME_DIR" /regserver
echo "regserver exit $?"
echo "service file:"
cat "$DATA/dbus-1/services/org.quorvane.Tarvelo.service"

# The bus starts the program for this call; it ends once the client has gone.
echo "activated answer: $(call 'add 1 2')"
i=0
while [ $i -lt 600 ] && { [ "$(owned)" = "(true,)" ] || running_for_bus; }; do sleep 0.1; i=$((i + 1)); done
if running_for_bus; then echo "activated program ended by itself: no"; else echo "activated program ended by itself: yes"; fi

# A program the user started stays after its client has gone; SIGTERM ends it without a question.
"$EXE" --home "$HOME_DIR" &
USER_STARTED=$!
i=0
while [ $i -lt 600 ] && [ "$(owned)" != "(true,)" ]; do sleep 0.1; i=$((i + 1)); done
echo "user-started answer: $(call 'mul 2 3')"
# A word that is no command, and a refused image: both are errors naming what failed.
echo "unknown command: $(call 'FooBarBaz 1 2' | tr '\n' ' ')"
echo "refused image: $(call 'TakeMultiCameraImage' | tr '\n' ' ')"
# A timed command from two clients at once: each answer comes after its own wait.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
timed_call() {
    begin=$(now_ms)
    answer=$(call 'WaitForSec 2')
    echo "wait $1: $(( $(now_ms) - begin )) ms $answer"
}
timed_call A > "$HOME_DIR/wait-a.txt" &
WAIT_A=$!
timed_call B > "$HOME_DIR/wait-b.txt" &
WAIT_B=$!
wait "$WAIT_A" "$WAIT_B"
cat "$HOME_DIR/wait-a.txt" "$HOME_DIR/wait-b.txt"
sleep 3
if kill -0 "$USER_STARTED" 2> /dev/null; then echo "user-started stays: yes"; else echo "user-started stays: no"; fi
kill -TERM "$USER_STARTED"; wait "$USER_STARTED"; echo "user-started SIGTERM exit $?"

# Unattended, a client's ExitProgram is answered, then the program ends.
"$EXE" --home "$HOME_DIR" &
TO_EXIT=$!
i=0
while [ $i -lt 600 ] && [ "$(owned)" != "(true,)" ]; do sleep 0.1; i=$((i + 1)); done
echo "exit answer: $(call 'ExitProgram')"
i=0
while [ $i -lt 300 ] && kill -0 "$TO_EXIT" 2> /dev/null; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$TO_EXIT" 2> /dev/null; then
    echo "ended after ExitProgram: no"; kill -TERM "$TO_EXIT"; wait "$TO_EXIT"
else
    wait "$TO_EXIT"; echo "ended after ExitProgram: yes, exit $?"
fi

"$EXE" --home "$HOME_DIR" -UNREGSERVER
echo "unregserver exit $?"
if [ -e "$DATA/dbus-1/services/org.quorvane.Tarvelo.service" ]; then echo "file after unregserver: yes"; else echo "file after unregserver: no"; fi

# A client that calls while a user-started program starts finds the name
# owned before the activation file exists: the bus starts no second program.
"$EXE" --home "$HOME_DIR" &
STARTING=$!
i=0
answer=""
while [ $i -lt 300 ]; do
    answer=$(gdbus call --session --dest org.quorvane.Tarvelo --object-path /Tarvelo --timeout 90 \
        --method org.quorvane.Tarvelo.ITarvelo.EvaluateAString 'add 2 2' 2> /dev/null) && break
    sleep 0.1; i=$((i + 1))
done
echo "answer during start-up: $answer"
if running_for_bus; then echo "second program started by the bus: yes"; else echo "second program started by the bus: no"; fi
for pid in $(pgrep -f -- "--home $HOME_DIR --automation"); do kill -TERM "$pid"; done
kill -TERM "$STARTING"; wait "$STARTING"
"$EXE" --home "$HOME_DIR" -UNREGSERVER
