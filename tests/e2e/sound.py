"""A real sound server for end-to-end tests, and what was played through it.

    with SoundServer(tmp) as server:                 # PulseAudio, one null sink
        program = desk.launch(exe, extra_env=server.env)
        with server.record() as recording:           # parecord of the sink's monitor
            ...                                      # make the program play
        tones = find_tones(recording.samples(), recording.rate, [880.0, 1174.66])
        # tones[880.0] == [Tone(onset=1.234, length=0.93, peak=0.21), ...]

The server is Debian's `pulseaudio` (with `pulseaudio-utils` for parecord),
started in the foreground on a socket of its own in `tmp`, with no other
sink, so whatever a client plays lands in the null sink and nowhere else;
clients find it through PULSE_SERVER (`server.env`). It is ended by its own
process id. WebKit's GStreamer reaches it through `gstreamer1.0-pulseaudio`.

Tones are found by frequency with a Goertzel filter over short windows, in
pure Python: the machines' python3 may not see Debian's numpy.
"""

from __future__ import annotations

import math
import os
import struct
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

SINK = "vantrel_test_sink"
# The page's chime: its two notes (Hz), the second this long after the first.
CHIME = (880.0, 1174.66)
CHIME_GAP_S = 0.18


class SoundServer:
    def __init__(self, tmp: Path):
        self.dir = Path(tmp) / "pulse"
        self.socket = self.dir / "native"
        self.process: subprocess.Popen | None = None
        self.log = self.dir / "pulseaudio.log"
        # What a client needs to play into this server.
        self.env = {"PULSE_SERVER": f"unix:{self.socket}"}

    def __enter__(self) -> "SoundServer":
        self.dir.mkdir(parents=True, exist_ok=True)
        env = dict(os.environ)
        # The daemon keeps its state and cookie under these; none of the
        # user's own files are read or written.
        env.update(HOME=str(self.dir), XDG_RUNTIME_DIR=str(self.dir), XDG_CONFIG_HOME=str(self.dir / "config"),
                   PULSE_STATE_PATH=str(self.dir / "state"), PULSE_RUNTIME_PATH=str(self.dir / "runtime"))
        env.pop("PULSE_SERVER", None)
        argv = ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                "--realtime=no", "--high-priority=no", "--log-target=stderr",
                "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1",
                "-L", f"module-null-sink sink_name={SINK} rate=48000 channels=2",
                "-L", "module-always-sink"]
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 15
        while not self._answers():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("pulseaudio did not start: " + self.log.read_text(errors="replace")[-2000:])
            time.sleep(0.1)
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _answers(self) -> bool:
        if not self.socket.exists():
            return False
        result = subprocess.run(["pactl", "info"], env={**os.environ, **self.env}, capture_output=True, timeout=10)
        return result.returncode == 0 and SINK in result.stdout.decode(errors="replace")

    def pactl(self, *args: str) -> str:
        result = subprocess.run(["pactl", *args], env={**os.environ, **self.env}, capture_output=True, timeout=10)
        if result.returncode != 0:
            raise RuntimeError(f"pactl {' '.join(args)}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def record(self, rate: int = 24000) -> "Recording":
        """Records the sink's output, mono 32-bit float, from now until the
        recording is stopped (or its `with` block ends)."""
        return Recording(self, rate)

    def close(self) -> None:
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


class Recording:
    def __init__(self, server: SoundServer, rate: int):
        self.rate = rate
        self.path = server.dir / f"recording-{time.monotonic_ns()}.raw"
        self._started = time.monotonic()
        # --latency-msec keeps the samples flowing to the file in small
        # pieces, so a stop right after a sound ends loses nothing of it.
        self.process = subprocess.Popen(
            ["parecord", f"--device={SINK}.monitor", "--raw", "--format=float32le", f"--rate={rate}",
             "--channels=1", "--latency-msec=20", str(self.path)],
            env={**os.environ, **server.env}, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # The file grows once the stream runs; samples before that are not in it.
        while not (self.path.exists() and self.path.stat().st_size > 0):
            if self.process.poll() is not None:
                raise RuntimeError("parecord ended: " + self.process.stderr.read().decode(errors="replace"))
            if time.monotonic() - self._started > 10:
                raise RuntimeError("parecord recorded nothing in 10 s")
            time.sleep(0.02)

    def __enter__(self) -> "Recording":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)

    def samples(self) -> list[float]:
        data = self.path.read_bytes()
        return list(struct.unpack(f"<{len(data) // 4}f", data[: len(data) // 4 * 4]))


@dataclass
class Tone:
    onset: float   # seconds from the recording's start to where the tone rose to -20 dB of its peak
    length: float  # seconds from the onset to the last moment above -66 dB of its peak
    peak: float    # the tone's highest amplitude (1.0 = full scale)


def tone_levels(samples: list[float], rate: int, frequency: float, window: float = 0.04,
                hop: float = 0.005) -> list[tuple[float, float]]:
    """(time of the window's centre, amplitude of `frequency` in it), one
    reading per hop. A 4-term Blackman-Harris window keeps a tone a few
    hundred hertz away some 90 dB down, so two notes played together are
    read apart."""
    n = int(window * rate)
    step = max(1, int(hop * rate))
    w = [0.35875 - 0.48829 * math.cos(2 * math.pi * i / (n - 1)) + 0.14128 * math.cos(4 * math.pi * i / (n - 1))
         - 0.01168 * math.cos(6 * math.pi * i / (n - 1)) for i in range(n)]
    scale = 2.0 / sum(w)
    coeff = 2.0 * math.cos(2.0 * math.pi * frequency / rate)
    out = []
    for start in range(0, len(samples) - n + 1, step):
        s1 = s2 = 0.0
        for x, wi in zip(samples[start:start + n], w):
            s1, s2 = x * wi + coeff * s1 - s2, s1
        power = max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)
        out.append(((start + n / 2) / rate, math.sqrt(power) * scale))
    return out


def _quiet(samples: list[float], rate: int, block: float = 0.05, floor: float = 1e-6) -> list[bool]:
    """Per block: nothing at all was played (skipped by the slower filter)."""
    size = int(block * rate)
    return [max((abs(x) for x in samples[i:i + size]), default=0.0) < floor for i in range(0, len(samples), size)]


def find_tones(samples: list[float], rate: int, frequencies: list[float], gap: float = 0.3,
               floor: float = 1e-5) -> dict[float, list[Tone]]:
    """Each frequency's tones in the recording, in order. A tone is a run of
    readings above `floor` (absolute), with no silence longer than `gap`;
    its onset is where it first reaches -20 dB of its own peak and its length
    runs from there to its last reading above -66 dB of that peak (a note's
    fade to a ten-thousandth of its peak is counted almost whole)."""
    # Only the stretches where anything sounds are filtered; a recording is
    # mostly silence, and pure Python is slow.
    quiet = _quiet(samples, rate)
    block = int(0.05 * rate)
    spans: list[tuple[int, int]] = []
    for i, q in enumerate(quiet):
        if q:
            continue
        lo, hi = max(0, (i - 2) * block), min(len(samples), (i + 3) * block)
        if spans and lo <= spans[-1][1]:
            spans[-1] = (spans[-1][0], hi)
        else:
            spans.append((lo, hi))
    found: dict[float, list[Tone]] = {}
    for frequency in frequencies:
        readings: list[tuple[float, float]] = []
        for lo, hi in spans:
            readings += [(lo / rate + t, a) for t, a in tone_levels(samples[lo:hi], rate, frequency)]
        runs: list[list[tuple[float, float]]] = []
        for t, a in readings:
            if a < floor:
                continue
            if runs and t - runs[-1][-1][0] <= gap:
                runs[-1].append((t, a))
            else:
                runs.append([(t, a)])
        tones = []
        for run in runs:
            peak = max(a for _, a in run)
            onset = next(t for t, a in run if a >= peak * 0.1)
            end = max(t for t, a in run if a >= peak * 10 ** (-66 / 20))
            tones.append(Tone(round(onset, 3), round(end - onset, 3), peak))
        found[frequency] = tones
    return found
