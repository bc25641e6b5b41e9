#!/usr/bin/env bash
# The story ladder through the real client: a player who mashes side 1's
# attacks beats the computer at Easy (one round of 30 s), one who stands still
# loses at the time-out. Climbed to its end, lost and retried, and left
# half-way and continued after the game was started again.
# Usage: Story_test.sh FIGHTGAME
set -u
fightgame=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Side 1's two fast attacks for 40 s of game time: longer than the round may
# last, so the story's screen is up when it ends (z and x do nothing there).
mash() { for _ in $(seq 1 400); do printf 'key z\nframes 3\nkey x\nframes 3\n'; done; }
# Nothing pressed until the round's time is out.
idle() { printf 'seconds 40\n'; }
# From the story's opening, the fight of its rung.
fight() { printf 'click //StoryOpeningScreen/%s\nframes 3\nexpect //Player2 input Computer\n' "$1"; }
# The story's first fighter (Vela) chosen on the selection screen.
choose_vela() { printf 'key return\nframes 2\nkey return\nseconds 1\n'; }

run() {  # run NAME SCRIPT ARGS...: the client's output in $work/NAME.out
  local name=$1 script=$2
  shift 2
  if ! timeout 120 "$fightgame" --headless --rounds-to-win 1 --round-seconds 30 --cpu-level easy --script "$script" \
    "$@" > "$work/$name.out" 2>&1; then
    echo "FAILED: $name"
    grep -v '^sound: \|^gamesite info:' "$work/$name.out" | tail -40
    failed=1
  fi
}

# To the ending: three fights won in a row.
{
  choose_vela
  cat <<'S'
expect //FightFramework currentScreen StoryModeIntro
expect //StoryOpeningScreen stage Opening
expect //StoryLadder current 0
expect //rung0 opponent Mirou
expect //rung0 state current
expect //rung2 opponent Brisa Kade
expect //rung2 state ahead
expect //storyText text Vela sets out. Mirou bows without a smile: "The temple keeps its secrets. Take them if you can."
expect //cpuLevelChoice level easy
S
  fight fightButton
  mash
  cat <<'S'
expect //StoryOpeningScreen stage Opening
expect //resultText text Vela beat Mirou  1 - 0
expect //rung0 state beaten
expect //rung1 state current
expect //storyText text Ombra Lin steps out of the shadow: "You were followed all the way here. By me."
S
  fight fightButton
  mash
  printf 'expect //rung2 state current\n'
  fight fightButton
  mash
  cat <<'S'
expect //StoryOpeningScreen stage Ending
expect //StoryLadder current 3
expect //rung2 state beaten
expect //endingText active true
print //endingText text
expect //fightButton active false
expect //retryButton active false
key return
seconds 1
expect //FightFramework currentScreen MainMenu
S
} > "$work/ending.txt"
run ending "$work/ending.txt" --scene selection --mode story --data-dir "$work/selection"

# Lost, then retried and won; after a loss the main menu is the other way on.
{
  choose_vela
  fight fightButton
  idle
  cat <<'S'
expect //StoryOpeningScreen stage Lost
expect //resultText text Mirou wins  0 - 1
expect //rung0 state current
expect //retryButton active true
expect //mainMenuButton active true
expect //fightButton active false
S
  fight retryButton
  mash
  cat <<'S'
expect //StoryOpeningScreen stage Opening
expect //rung1 state current
S
  fight fightButton
  idle
  cat <<'S'
expect //StoryOpeningScreen stage Lost
expect //resultText text Ombra Lin wins  0 - 1
click //StoryOpeningScreen/mainMenuButton
seconds 1
expect //FightFramework currentScreen MainMenu
S
} > "$work/retry.txt"
run retry "$work/retry.txt" --scene selection --mode story --data-dir "$work/selection"

# Left half-way in the main scene: the next start of the game offers to go on
# from the rung reached; a new story starts at the selection.
data=$work/data
{
  printf 'frames 2\nclick //storyButton\nframes 2\nexpect //FightFramework currentScreen CharacterSelection\n'
  choose_vela
  fight fightButton
  mash
  cat <<'S'
expect //StoryOpeningScreen stage Opening
expect //rung1 state current
key escape
frames 2
expect //MainMenu active true
S
} > "$work/leave.txt"
run leave "$work/leave.txt" --scene main --data-dir "$data"
grep -q '"story.rung": 1' "$data/preferences.json" || { echo "FAILED: no rung kept"; cat "$data/preferences.json"; failed=1; }
{
  cat <<'S'
frames 2
click //storyButton
frames 2
expect //FightFramework currentScreen StoryModeIntro
expect //StoryOpeningScreen stage Resume
expect //continueButton active true
expect //newStoryButton active true
expect //StoryLadder current 1
expect //rung0 state beaten
click //continueButton
frames 2
expect //StoryOpeningScreen stage Opening
expect //storyText text Ombra Lin steps out of the shadow: "You were followed all the way here. By me."
S
  fight fightButton
  mash
  cat <<'S'
expect //rung2 state current
key escape
frames 2
click //storyButton
frames 2
expect //StoryOpeningScreen stage Resume
click //newStoryButton
frames 2
expect //FightFramework currentScreen CharacterSelection
S
} > "$work/continue.txt"
run continue "$work/continue.txt" --scene main --data-dir "$data"
if grep -q 'story\.' "$data/preferences.json"; then
  echo "FAILED: a new story kept the old one"
  cat "$data/preferences.json"
  failed=1
fi
# A kept story this game cannot go on with is no story, with one warning.
printf '{"story.fighter": "Nobody", "story.rung": 1}\n' > "$data/preferences.json"
printf 'frames 2\nclick //storyButton\nframes 2\nexpect //FightFramework currentScreen CharacterSelection\n' > "$work/bad.txt"
run bad "$work/bad.txt" --scene main --data-dir "$data"
grep -q "^warning: story: the saved story's fighter 'Nobody' is not in the game" "$work/bad.out" ||
  { echo "FAILED: no warning for a made-up story"; cat "$work/bad.out"; failed=1; }
exit $failed
