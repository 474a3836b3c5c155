"""Checks configuration snapshots for the stress scripts with Python's own
TOML reader, independent of the program's.

  toml_states.py parse-all DIR
      every *.toml in DIR must parse (the known states).
  toml_states.py classify KNOWNDIR SNAPDIR
      sorts each snapshot SNAPDIR/kill_N.toml, taken after a kill, against
      SNAPDIR/kill_N.before (the file when the child started): whole-old,
      whole-new (another known whole rewrite), or broken (anything else, or
      not TOML). Prints the counts; exits 1 on any broken snapshot.
"""
import pathlib
import sys
import tomllib


def parses(data: bytes) -> bool:
    try:
        tomllib.loads(data.decode("utf-8").removeprefix("\ufeff"))
        return True
    except (UnicodeDecodeError, tomllib.TOMLDecodeError):
        return False


def parse_all(directory: pathlib.Path) -> int:
    bad = [p.name for p in sorted(directory.glob("*.toml")) if not parses(p.read_bytes())]
    for name in bad:
        print(f"not TOML: {name}", file=sys.stderr)
    return 1 if bad else 0


def classify(known_dir: pathlib.Path, snap_dir: pathlib.Path) -> int:
    known = {p.read_bytes() for p in known_dir.glob("*.toml")}
    counts = {"whole-old": 0, "whole-new": 0, "broken": 0, "unparsable": 0}
    for snap in sorted(snap_dir.glob("kill_*.toml")):
        data = snap.read_bytes()
        before = snap.with_suffix(".before").read_bytes()
        if not parses(data):
            counts["unparsable"] += 1
        if data == before:
            counts["whole-old"] += 1
        elif data in known:
            counts["whole-new"] += 1
        else:
            counts["broken"] += 1
            print(f"broken: {snap}", file=sys.stderr)
    kills = sum(counts[k] for k in ("whole-old", "whole-new", "broken"))
    print(f"kills={kills} whole-old={counts['whole-old']} whole-new={counts['whole-new']} "
          f"broken={counts['broken']} unparsable={counts['unparsable']}")
    return 1 if counts["broken"] or counts["unparsable"] else 0


def main() -> int:
    if len(sys.argv) == 3 and sys.argv[1] == "parse-all":
        return parse_all(pathlib.Path(sys.argv[2]))
    if len(sys.argv) == 4 and sys.argv[1] == "classify":
        return classify(pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
