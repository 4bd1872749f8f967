"""scripts/play.sh on the frame-limited sample game, with the player already built.

Usage: PlayScriptTest.py SOURCE_DIR PLAYER FRAMES_PACK

Runs the script as a user without a display would, with a home folder of its own and
the pack copied into a folder of the user's (away from the player's Resources/), and
checks that it said it runs headless and in a window, that the game stopped by
itself (exit status 0) and that the sample game's script ran to its frame limit.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile


def main():
    source, player, shipped = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory() as home:
        pack = pathlib.Path(home, "games", "MyGame.zqk")
        pack.parent.mkdir()
        shutil.copyfile(shipped, pack)
        environment = dict(os.environ)
        environment.pop("DISPLAY", None)
        environment.pop("SDL_VIDEODRIVER", None)
        # As the test program runs the player: the sanitizers' settings for GL drivers.
        environment.setdefault("ASAN_OPTIONS", "detect_leaks=1:intercept_tls_get_addr=0")
        environment.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), QUARRION_PLAYER=player)
        run = subprocess.run([os.path.join(source, "scripts", "play.sh"), str(pack)], env=environment,
                             capture_output=True, text=True, timeout=300)
        print(run.stdout)
        print(run.stderr, file=sys.stderr)
        log_path = pathlib.Path(home, "data", "Kelvory", "Player", "KVXLog.txt")
        log = log_path.read_text() if log_path.exists() else ""
    failures = []
    if run.returncode != 0:
        failures.append("exit status %d" % run.returncode)
    if "running headless through SDL's offscreen video driver" not in run.stdout:
        failures.append("the script did not say it runs headless")
    if " -f 0 %s" % pack not in run.stdout:
        failures.append("the script did not run the player in a window")
    if "Sample: frame limit reached" not in log:
        failures.append("the game did not reach its frame limit; log:\n" + log)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
