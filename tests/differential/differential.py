"""The settings reader against a reference model of its rules.

The model below is written from the rules alone, on Python's own JSON
decoder: it never looks at the C++ reader. Thousands of generated files (case
variants, duplicates, nesting, unknown keys, odd numbers, escapes, invalid
bytes, damaged syntax) go through both; every record must be identical.

The model also knows the previous version's rules (the same file without
"rhythm" and "today"): each record, written by this version's writer, must
give that reader the same values for every member it knows.

    python3 differential.py --dump build/tests/differential/config_dump [--count N] [--seed S]
"""

from __future__ import annotations

import argparse
import json
import random
import subprocess
import sys
import tempfile
from pathlib import Path

INT64 = (-(2**63), 2**63 - 1)

DEFAULTS = {
    "durationMinutes": 25,
    "alwaysOnTop": True,
    "reminders": {"sound": True, "windowFlash": True, "notification": True, "autoLoop": False},
    "theme": "violet-night",
    "streamInPowerSaver": False,
    "rhythm": {"breakAfterFocus": False, "shortBreakMinutes": 5, "longBreakMinutes": 15, "longBreakEvery": 4},
    "today": {"date": "", "focusCount": 0},
    "window": None,
}

CONFIG_FIELDS = {"durationMinutes": "int", "alwaysOnTop": "bool", "reminders": "reminders", "theme": "str",
                 "streamInPowerSaver": "bool", "rhythm": "rhythm", "today": "today", "window": "window"}
REMINDER_FIELDS = {"sound": "bool", "windowFlash": "bool", "notification": "bool", "autoLoop": "bool"}
RHYTHM_FIELDS = {"breakAfterFocus": "bool", "shortBreakMinutes": "int", "longBreakMinutes": "int",
                 "longBreakEvery": "int"}
TODAY_FIELDS = {"date": "str", "focusCount": "int"}
WINDOW_FIELDS = {"x": "int", "y": "int"}
# Members whose value is an object applied onto the record's own.
NESTED = {"reminders": REMINDER_FIELDS, "rhythm": RHYTHM_FIELDS, "today": TODAY_FIELDS}

# Whole numbers with a range: outside it, the default (the rest is kept).
RANGES = {("durationMinutes",): (1, 180, 25), ("rhythm", "shortBreakMinutes"): (1, 60, 5),
          ("rhythm", "longBreakMinutes"): (1, 60, 15), ("rhythm", "longBreakEvery"): (1, 12, 4),
          ("today", "focusCount"): (0, 1440, 0)}

# The version before the rhythm: neither member, nor their ranges.
PREVIOUS_FIELDS = {k: v for k, v in CONFIG_FIELDS.items() if k not in ("rhythm", "today")}
PREVIOUS_DEFAULTS = {k: v for k, v in DEFAULTS.items() if k in PREVIOUS_FIELDS}
PREVIOUS_RANGES = {("durationMinutes",): RANGES[("durationMinutes",)]}


# ---- the reference model -------------------------------------------------------

class Rejected(Exception):
    """The file is not used: the defaults apply."""


class Number:
    """A JSON number as written, kept as text so nothing is rounded."""

    def __init__(self, text: str):
        self.text = text


class Pairs(list):
    """An object's members in the order written, duplicates kept."""


def simple_fold(text: str) -> str:
    # Unicode simple case folding: a character whose full folding is a single
    # character folds to it; one whose full folding is longer keeps its own
    # simple form, which for the field names' purposes is itself.
    out = []
    for ch in text:
        folded = ch.casefold()
        out.append(folded if len(folded) == 1 else ch)
    return "".join(out)


def without_lone_surrogates(text: str) -> str:
    return "".join("\ufffd" if 0xD800 <= ord(ch) <= 0xDFFF else ch for ch in text)


def select(fields: dict[str, str], key: str) -> str | None:
    key = without_lone_surrogates(key)
    if key in fields:
        return key
    folded = simple_fold(key)
    for name in fields:
        if simple_fold(name) == folded:
            return name
    return None


def reject_constant(name: str):
    raise Rejected(f"{name} is not JSON")


def decode(data: bytes):
    if data.startswith(b"\xef\xbb\xbf"):
        raise Rejected("byte-order mark")
    text = data.decode("utf-8", errors="replace")
    try:
        return json.loads(text, object_pairs_hook=Pairs, parse_float=Number, parse_int=Number,
                          parse_constant=reject_constant)
    except (ValueError, RecursionError) as error:
        raise Rejected(str(error)) from None


def whole(value) -> int:
    if not isinstance(value, Number) or any(c in value.text for c in ".eE"):
        raise Rejected("not a whole number")
    number = int(value.text)
    if not INT64[0] <= number <= INT64[1]:
        raise Rejected("outside the signed 64-bit range")
    return number


def apply(record: dict, fields: dict[str, str], pairs: Pairs) -> None:
    for key, value in pairs:
        name = select(fields, key)
        if name is None:
            continue
        kind = fields[name]
        if value is None:
            if kind == "window":
                record[name] = None
            continue
        if kind == "int":
            record[name] = whole(value)
        elif kind == "bool":
            if not isinstance(value, bool):
                raise Rejected(f"{name} takes true or false")
            record[name] = value
        elif kind == "str":
            if not isinstance(value, str):
                raise Rejected(f"{name} takes a string")
            record[name] = without_lone_surrogates(value)
        elif kind in NESTED:
            if not isinstance(value, Pairs):
                raise Rejected(f"{kind} takes an object")
            apply(record[name], NESTED[kind], value)
        elif kind == "window":
            if not isinstance(value, Pairs):
                raise Rejected("window takes an object")
            if record[name] is None:
                record[name] = {"x": 0, "y": 0}
            apply(record[name], WINDOW_FIELDS, value)


def reference_record(data: bytes, previous: bool = False) -> dict:
    defaults, fields, ranges = (PREVIOUS_DEFAULTS, PREVIOUS_FIELDS, PREVIOUS_RANGES) if previous else (
        DEFAULTS, CONFIG_FIELDS, RANGES)
    fresh = json.loads(json.dumps(defaults))
    record = json.loads(json.dumps(defaults))
    try:
        value = decode(data)
        if isinstance(value, Pairs):
            apply(record, fields, value)
        elif value is not None:
            raise Rejected("not an object or null")
    except Rejected:
        record = fresh
    for path, (low, high, default) in ranges.items():
        holder = record
        for key in path[:-1]:
            holder = holder[key]
        if not low <= holder[path[-1]] <= high:
            holder[path[-1]] = default
    if record["window"] is None:
        del record["window"]
    return record


# ---- generated files -------------------------------------------------------------

def vary_case(rng: random.Random, name: str) -> str:
    roll = rng.random()
    if roll < 0.45:
        return name
    out = []
    for ch in name:
        r = rng.random()
        if ch == "s" and r < 0.1:
            out.append("\u017f")  # long s: folds to s
        elif ch == "k" and r < 0.3:
            out.append("\u212a")  # Kelvin sign: folds to k
        elif ch == "i" and r < 0.1:
            out.append(rng.choice(["\u0130", "\u0131"]))  # no simple fold to i
        elif r < 0.5:
            out.append(ch.swapcase())
        else:
            out.append(ch)
    key = "".join(out)
    return key + rng.choice(["", "", "", "x", " "]) if rng.random() < 0.1 else key


def json_string(rng: random.Random, text: str) -> str:
    """text as a JSON string, with a random mix of escapes."""
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch in '"\\' or code < 0x20 or (rng.random() < 0.15):
            if code > 0xFFFF:
                code -= 0x10000
                out.append("\\u%04x\\u%04X" % (0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF)))
            elif ch in "\n\t\"\\/" and rng.random() < 0.5:
                out.append({"\n": "\\n", "\t": "\\t", '"': '\\"', "\\": "\\\\", "/": "\\/"}[ch])
            else:
                out.append("\\u%04x" % code)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


ODD_STRINGS = ["", "violet-night", "molten-dusk", "a<b>&c", "专注 🌙", "tab\there", "quote\"back\\", "\u2028\u2029",
               "nul\x00inside", "\x7f", "é"]


def random_text(rng: random.Random) -> str:
    return rng.choice(ODD_STRINGS) if rng.random() < 0.6 else "".join(
        rng.choice(["a", "Z", "é", "中", "🙂", "\n", "\\", '"', "\x01"]) for _ in range(rng.randrange(8)))


def raw_surrogate_escape(rng: random.Random) -> str:
    return rng.choice(['"\\ud800"', '"a\\udc00b"', '"\\ud83d\\ude00"', '"\\ud800\\u0041"', '"x\\udbff"',
                       '"\\ud800\\ud83d\\ude00"', '"\\uDFFF\\uD800"'])


NUMBERS = ["0", "-0", "1", "25", "180", "181", "-3", "30.5", "30.0", "1e2", "1E+2", "-1e-2", "1e400", "-1e400",
           "9223372036854775807", "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
           "123456789012345678901234567890", "0.0", "2e-999999"]
BAD_NUMBERS = ["01", "1.", ".5", "+1", "-", "1e", "0x10", "NaN", "Infinity", "-Infinity", "1_000"]


def random_value(rng: random.Random, depth: int) -> str:
    roll = rng.random()
    if depth > 6 or roll < 0.5:
        return rng.choice([
            lambda: rng.choice(NUMBERS), lambda: rng.choice(["true", "false", "null"]),
            lambda: json_string(rng, random_text(rng)), lambda: raw_surrogate_escape(rng),
        ])()
    if roll < 0.75:
        return "[" + ", ".join(random_value(rng, depth + 1) for _ in range(rng.randrange(4))) + "]"
    return "{" + ", ".join(
        json_string(rng, rng.choice(["a", "volume", "x", "theme", "sound", random_text(rng)])) + ": " +
        random_value(rng, depth + 1) for _ in range(rng.randrange(4))) + "}"


def value_for(rng: random.Random, kind: str, depth: int) -> str:
    if rng.random() < 0.12:
        return random_value(rng, depth)  # of any type: often the wrong one
    if rng.random() < 0.06:
        return "null"
    if kind == "int":
        if rng.random() < 0.5:
            return str(rng.choice([rng.randrange(-5, 200), rng.randrange(-2000, 2000), rng.randrange(1, 181),
                                   rng.randrange(-2, 16), rng.randrange(1430, 1450)]))
        return rng.choice(NUMBERS)
    if kind == "bool":
        return rng.choice(["true", "false"])
    if kind == "str":
        return raw_surrogate_escape(rng) if rng.random() < 0.2 else json_string(rng, random_text(rng))
    fields = NESTED.get(kind, WINDOW_FIELDS)
    return random_object(rng, fields, depth + 1)


def random_object(rng: random.Random, fields: dict[str, str], depth: int) -> str:
    members = []
    for _ in range(rng.randrange(7)):
        if rng.random() < 0.2:
            key = rng.choice(["volume", "extra", "Themes", "reminder", "windows", "", "\\u0000", "rhythms", "date"])
            members.append(json_string(rng, key) + ": " + random_value(rng, depth))
        else:
            name = rng.choice(list(fields))
            members.append(json_string(rng, vary_case(rng, name)) + ": " + value_for(rng, fields[name], depth))
    space = rng.choice(["", " ", "\n  ", "\t", "\r\n"])
    return "{" + space + ("," + space).join(members) + space + "}"


def damage(rng: random.Random, data: bytes) -> bytes:
    roll = rng.random()
    if roll < 0.25:
        # An invalid byte somewhere: a string keeps U+FFFD, anywhere else it
        # breaks the syntax.
        at = rng.randrange(len(data) + 1)
        bad = rng.choice([b"\xff", b"\xc0\xaf", b"\xe2\x82", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\x80"])
        return data[:at] + bad + data[at:]
    if roll < 0.35:
        return data[: rng.randrange(len(data) + 1)]
    if roll < 0.5:
        return data + rng.choice([b"\x00", b"\x00garbage", b" {}", b",", b"\n", b" \t", b"\x0c", b"x", b"]"])
    if roll < 0.55:
        return b"\xef\xbb\xbf" + data
    if roll < 0.65:
        return rng.choice([b"", b" ", b"null", b" null ", b"[]", b"5", b'"x"', b"true", b"{}"])
    if roll < 0.7:
        text = data.decode("utf-8", errors="surrogateescape")
        return text.replace(": 1", ": " + rng.choice(BAD_NUMBERS), 1).encode("utf-8", errors="surrogateescape")
    if roll < 0.75:
        return data.replace(b"}", b",}", 1)
    return data


def generate(rng: random.Random) -> bytes:
    text = random_object(rng, CONFIG_FIELDS, 0)
    if rng.random() < 0.1:
        # Deeply nested under an unknown key (below Python's own recursion limit).
        depth = rng.randrange(50, 400)
        text = '{"deep": ' + "[" * depth + "]" * depth + ", " + text[1:]
    data = text.encode("utf-8", errors="surrogatepass")
    return damage(rng, data) if rng.random() < 0.5 else data


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True, help="the config_dump program")
    parser.add_argument("--count", type=int, default=6000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="vantrel-differential-") as tmp:
        paths, inputs = [], []
        for i in range(args.count):
            data = generate(rng)
            path = Path(tmp) / f"{i:05d}.json"
            path.write_bytes(data)
            paths.append(str(path))
            inputs.append(data)
        lines, written = [], []
        for start in range(0, len(paths), 500):
            out = subprocess.run([args.dump, *paths[start:start + 500]], capture_output=True, check=True, timeout=120)
            lines.extend(out.stdout.decode("utf-8").split("\n")[:-1])
            out = subprocess.run([args.dump, "--written", *paths[start:start + 500]], capture_output=True,
                                 check=True, timeout=120)
            written.extend(json.loads(line) for line in out.stdout.decode("utf-8").split("\n")[:-1])

    if len(lines) != len(inputs) or len(written) != len(inputs):
        print(f"the dump gave {len(lines)} records and {len(written)} written forms for {len(inputs)} files")
        return 1
    mismatches = 0
    rejected = 0
    with_rhythm = 0
    lost_by_previous = 0
    for data, line, text in zip(inputs, lines, written):
        expected = reference_record(data)
        rejected += expected == reference_record(b"")
        with_rhythm += expected["rhythm"] != DEFAULTS["rhythm"] or expected["today"] != DEFAULTS["today"]
        got = json.loads(line)
        if got != expected:
            mismatches += 1
            if mismatches <= 5:
                print(f"file {data!r}\n  reader:    {got}\n  reference: {expected}")
        # The previous version, reading what this one writes, keeps every
        # value it knows.
        previous = reference_record(text.encode("utf-8"), previous=True)
        known = {k: v for k, v in got.items() if k in PREVIOUS_FIELDS}
        if previous != known:
            lost_by_previous += 1
            if lost_by_previous <= 5:
                print(f"written {text!r}\n  previous reader: {previous}\n  this record:     {known}")
    print(f"{len(inputs)} files compared, {len(inputs) - rejected} gave a record other than the defaults, "
          f"{with_rhythm} a rhythm or a count other than the defaults, {mismatches} differed; "
          f"{lost_by_previous} written forms lost values in the previous reader")
    return 1 if mismatches or lost_by_previous else 0


if __name__ == "__main__":
    sys.exit(main())
