#!/usr/bin/env bash
# The sample runs of the demo over one build folder: the four samples with the
# desktop runner, then three of them through the stand-in host, which loads
# the plug-in library as the Android host does and keeps the frames and sound
# it received. Every step runs even when one before it failed; each says that
# its pictures were written only when its run succeeded, and the last line
# names every step that failed. Exit status 1 when any did.
#
#   scripts/lib/demo_runs.sh [--together] BUILD_FOLDER
#
# scripts/demo runs it over the Release build, and the tests over the checked
# build, so a demo that no longer runs fails CI. With --together the steps run
# at once, each into a log of its own that is shown in order when all have
# ended: most of a step's time is the sample's own waiting, so the tests spend
# the longest step's time instead of the sum.
set -uo pipefail
cd "$(dirname "$0")/../.."
together=0
if [[ ${1:-} == --together ]]; then
  together=1
  shift
fi
if (($# != 1)); then
  echo "usage: scripts/lib/demo_runs.sh [--together] BUILD_FOLDER" >&2
  exit 2
fi
if ! build=$(cd "$1" 2>/dev/null && pwd); then
  echo "demo: no build folder $1" >&2
  exit 2
fi
# The host hands over its fonts folder, where the run finds its default
# Gothic face; the desktop runner finds the same face through the desktop's
# font configuration (VL Gothic, which setup installs).
fonts=${VEXLON_DEMO_FONTS:-/usr/share/fonts/truetype/vlgothic}
host=("$build/testing/host/vexlon_host")
plugin="$build/plugin/libengine_vexlon.so"

# The samples keep whatever they save in a home folder of their own.
export VEXLON_HOME=${VEXLON_HOME:-$build/samples/home}
mkdir -p "$VEXLON_HOME"
runner_scene3d_out=${VEXLON_RUNNER_SCENE3D_OUT:-$build/runner-out-scene3d}
out=${VEXLON_HOST_OUT:-$build/host-out}
parts_out=${VEXLON_HOST_PARTS_OUT:-$build/host-out-parts}
scene3d_out=${VEXLON_HOST_SCENE3D_OUT:-$build/host-out-scene3d}
rm -rf "$runner_scene3d_out" "$out" "$parts_out" "$scene3d_out"

# The steps in order: each a name, a function that runs it and what it says
# once it has succeeded.
names=() runs=() dones=()
add_step() {
  names+=("$1")
  runs+=("$2")
  dones+=("${3:-}")
}

run_hello() { "$build/cli/vexlon" "$build/samples/hello"; }
add_step "the hello sample with the desktop runner" run_hello

# The sprite sample composes its scenes on the CPU screen.
run_sprites() { "$build/cli/vexlon" "$build/samples/sprites"; }
add_step "the sprites sample with the desktop runner" run_sprites

# The parts sample's title waits for a click on its button; with no player at
# the desktop runner it ends by itself after ten seconds.
run_parts() { "$build/cli/vexlon" "$build/samples/parts"; }
add_step "the parts sample with the desktop runner" run_parts

# The 3-D sample: a skinned figure walks on a stage in a parts 3-D layer, then
# stops; it ends by itself after about two and a half seconds. It keeps three
# of its frames as pictures in its save folder, turned into PNG files here.
run_scene3d() {
  "$build/cli/vexlon" --save-folder "$runner_scene3d_out" "$build/samples/scene3d" || return
  local kept=0 picture
  for picture in "$runner_scene3d_out"/frame-*.qnt; do
    [[ -f $picture ]] || continue
    "$build/samples/cg_to_png" "$picture" "${picture%.qnt}.png" || return
    kept=$((kept + 1))
  done
  if ((kept == 0)); then
    echo "demo: the 3-D sample kept no frame in $runner_scene3d_out" >&2
    return 1
  fi
}
add_step "the 3-D sample with the desktop runner" run_scene3d \
  "Frames the 3-D sample kept were written to $runner_scene3d_out/frame-*.png."

# The host's turn: the sprite sample through the plug-in table alone.
run_host_sprites() {
  "${host[@]}" --out "$out" --frames 1,30,60,120 --fonts "$fonts" "$plugin" "$build/samples/sprites"
}
add_step "the sprites sample through the stand-in host" run_host_sprites \
  "Frames were written to $out/frame-*.png (the last one as frame-last.png),
the sound the host pulled (the sample's chime with the cross-fade) to $out/sound.wav."

# The parts sample through the host with its scripted input: the pointer
# comes over the button and clicks it, which opens the message-window page;
# the game ends after it.
run_host_parts() {
  "${host[@]}" --out "$parts_out" --frames 1,240,300,400 --input samples/parts/input.txt --fonts "$fonts" \
    "$plugin" "$build/samples/parts"
}
add_step "the parts sample through the stand-in host" run_host_parts \
  "Frames of the parts sample were written to $parts_out/frame-*.png."

# The 3-D sample through the host: the walk, then the figure standing still
# in the last frame.
run_host_scene3d() {
  "${host[@]}" --out "$scene3d_out" --frames 30,90,150 --fonts "$fonts" "$plugin" "$build/samples/scene3d"
}
add_step "the 3-D sample through the stand-in host" run_host_scene3d \
  "Frames of the 3-D sample were written to $scene3d_out/frame-*.png."

count=${#names[@]}
statuses=()
if ((together)); then
  logs=$(mktemp -d)
  trap 'rm -rf "$logs"' EXIT
  pids=()
  for ((i = 0; i < count; i++)); do
    "${runs[i]}" >"$logs/$i" 2>&1 &
    pids+=($!)
  done
  for ((i = 0; i < count; i++)); do
    status=0
    wait "${pids[i]}" || status=$?
    statuses+=("$status")
  done
fi

failed=()
for ((i = 0; i < count; i++)); do
  echo "== ${names[i]}"
  if ((together)); then
    cat "$logs/$i"
    status=${statuses[i]}
  else
    status=0
    "${runs[i]}" || status=$?
  fi
  if ((status == 0)); then
    [[ -n ${dones[i]} ]] && echo "${dones[i]}"
  else
    echo "demo: ${names[i]} failed (exit status $status)" >&2
    failed+=("${names[i]}")
  fi
done

if ((${#failed[@]})); then
  joined=$(printf '; %s' "${failed[@]}")
  echo "demo: ${#failed[@]} of $count steps failed: ${joined:2}"
  exit 1
fi
echo "demo: all $count steps succeeded"
