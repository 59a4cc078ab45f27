#!/usr/bin/env bash
# The sample runs of the demo over one build folder: the four samples with the
# desktop runner, then three of them through the stand-in host, which loads
# the plug-in library as the Android host does and keeps the frames and sound
# it received. Every step runs even when one before it failed; each says that
# its pictures were written only when its run succeeded, and the last line
# names every step that failed. Exit status 1 when any did.
#
#   scripts/lib/demo_runs.sh BUILD_FOLDER
#
# scripts/demo runs it over the Release build, and the tests over the checked
# build, so a demo that no longer runs fails CI.
set -uo pipefail
cd "$(dirname "$0")/../.."
if (($# != 1)); then
  echo "usage: scripts/lib/demo_runs.sh BUILD_FOLDER" >&2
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

failed=()
# step NAME COMMAND...: runs one step and keeps its name when it fails.
step() {
  local name=$1
  shift
  echo "== $name"
  local status=0
  "$@" || status=$?
  ((status == 0)) && return 0
  echo "demo: $name failed (exit status $status)" >&2
  failed+=("$name")
  return 1
}

# The samples keep whatever they save in a home folder of their own.
export VEXLON_HOME=${VEXLON_HOME:-$build/samples/home}
mkdir -p "$VEXLON_HOME"

step "the hello sample with the desktop runner" "$build/cli/vexlon" "$build/samples/hello"
# The sprite sample composes its scenes on the CPU screen.
step "the sprites sample with the desktop runner" "$build/cli/vexlon" "$build/samples/sprites"
# The parts sample's title waits for a click on its button; with no player at
# the desktop runner it ends by itself after ten seconds.
step "the parts sample with the desktop runner" "$build/cli/vexlon" "$build/samples/parts"

# The 3-D sample: a skinned figure walks on a stage in a parts 3-D layer, then
# stops; it ends by itself after about two and a half seconds. It keeps three
# of its frames as pictures in its save folder, turned into PNG files here.
runner_scene3d_out=${VEXLON_RUNNER_SCENE3D_OUT:-$build/runner-out-scene3d}
rm -rf "$runner_scene3d_out"
scene3d_runner() {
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
if step "the 3-D sample with the desktop runner" scene3d_runner; then
  echo "Frames the 3-D sample kept were written to $runner_scene3d_out/frame-*.png."
fi

# The host's turn: the sprite sample through the plug-in table alone.
out=${VEXLON_HOST_OUT:-$build/host-out}
rm -rf "$out"
if step "the sprites sample through the stand-in host" "${host[@]}" --out "$out" --frames 1,30,60,120 \
  --fonts "$fonts" "$plugin" "$build/samples/sprites"; then
  echo "Frames were written to $out/frame-*.png (the last one as frame-last.png),"
  echo "the sound the host pulled (the sample's chime with the cross-fade) to $out/sound.wav."
fi

# The parts sample through the host with its scripted input: the pointer
# comes over the button and clicks it, which opens the message-window page;
# the game ends after it.
parts_out=${VEXLON_HOST_PARTS_OUT:-$build/host-out-parts}
rm -rf "$parts_out"
if step "the parts sample through the stand-in host" "${host[@]}" --out "$parts_out" --frames 1,240,300,400 \
  --input samples/parts/input.txt --fonts "$fonts" "$plugin" "$build/samples/parts"; then
  echo "Frames of the parts sample were written to $parts_out/frame-*.png."
fi

# The 3-D sample through the host: the walk, then the figure standing still
# in the last frame.
scene3d_out=${VEXLON_HOST_SCENE3D_OUT:-$build/host-out-scene3d}
rm -rf "$scene3d_out"
if step "the 3-D sample through the stand-in host" "${host[@]}" --out "$scene3d_out" --frames 30,90,150 \
  --fonts "$fonts" "$plugin" "$build/samples/scene3d"; then
  echo "Frames of the 3-D sample were written to $scene3d_out/frame-*.png."
fi

if ((${#failed[@]})); then
  joined=$(printf '; %s' "${failed[@]}")
  echo "demo: ${#failed[@]} of 7 steps failed: ${joined:2}"
  exit 1
fi
echo "demo: all 7 steps succeeded"
