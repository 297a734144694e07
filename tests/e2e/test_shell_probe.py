"""The window shell as the page sees it, checked from inside a probe page
(probe/page) by a stand-in program (probe/probe_main.cpp) with test bindings.
Independent of the real page."""

from __future__ import annotations

import json
import os
import shutil
import signal
import time
import unittest
from pathlib import Path

from desktop import Desktop, wait_until
from window_case import SHELL_PROBE, SLOW


@unittest.skipUnless(SHELL_PROBE, "run_e2e.py was given no --probe")
class ShellProbeTest(unittest.TestCase):
    # Host events reach the page through the web-process extension that the
    # build puts beside the probe.
    WITH_EXTENSION = True

    @classmethod
    def program(cls) -> str:
        return SHELL_PROBE

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop().__enter__()
        go = cls.desk.tmp / "probe-go"
        go.mkdir()
        # A stand-in browser, the desktop's default for web links and also for
        # what the page must not open (plain files, javascript: links), that
        # writes down what it was asked to open.
        cls.opened = cls.desk.tmp / "opened.log"
        data = cls.desk.tmp / "probe-data"
        (data / "applications").mkdir(parents=True)
        (data / "applications" / "probe-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Probe browser\n"
            f"Exec=sh -c 'echo \"$1\" >> {cls.opened}' sh %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/javascript;text/plain;\n")
        (data / "applications" / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join(f"{kind}=probe-browser.desktop\n" for kind in (
                "x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/javascript", "text/plain")))
        program = cls.desk.launch(cls.program(), title="Vantrel probe",
                                  extra_env={"VANTREL_PROBE_GO": str(go), "XDG_DATA_HOME": str(data)})
        # At each checkpoint the page waits while the test looks at the window.
        cls.seen = {}
        cls.web_modules = None
        try:
            for name in ("above-on", "above-off"):
                if wait_until(lambda: f'"checkpoint":"{name}"' in program.stdout(), 30 * SLOW):
                    program.find_window(10 * SLOW)
                    cls.seen[name] = (program.states(), program.geometry())
                    if name == "above-on":
                        cls.web_modules = program.web_process_files()
                (go / name).touch()
            cls.status = program.wait(60 * SLOW)
        finally:
            program.stop()
        cls.stderr = program.stderr()
        lines = [json.loads(line) for line in program.stdout().splitlines() if line.startswith("{")]
        cls.refusals = [line["refused"] for line in lines if "refused" in line]
        cls.lines = [line for line in lines if "checkpoint" not in line and "refused" not in line]
        reports = [line["report"] for line in cls.lines if "report" in line]
        cls.report = reports[0] if reports else {}
        if os.environ.get("VANTREL_E2E_SHOW_PROBE"):
            print(json.dumps(cls.report, ensure_ascii=False, indent=1))

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def test_run_ends_cleanly_through_both_hooks(self):
        self.assertEqual(self.status, 0, self.stderr[-4000:])
        self.assertNotRegex(self.stderr, r"(AddressSanitizer|LeakSanitizer|runtime error:)")
        order = [next(iter(line)) for line in self.lines]
        self.assertEqual(order, ["hook", "report", "hook", "run"], self.lines)
        self.assertEqual(self.lines[0], {"hook": "startup"})
        self.assertEqual(self.lines[2]["hook"], "beforeClose")
        self.assertEqual(self.lines[3], {"run": None})
        self.assertNotIn("crashed", self.report)

    def test_runtime_cannot_be_replaced(self):
        self.assertTrue(self.report.get("runtimeLocked"))

    def test_content_security_policy(self):
        r = self.report
        self.assertIs(r.get("inlineScriptRan"), False)
        self.assertIs(r.get("evalRan"), False)
        self.assertEqual(r.get("styleAttribute"), "rgba(0, 0, 0, 0)", "a style attribute was applied")
        self.assertEqual(r.get("inlineSheet"), "rgb(10, 20, 30)", "an inline <style> was applied")
        self.assertEqual(r.get("cssom"), "rgb(1, 2, 3)", "style set through the CSSOM (Vue's bindings) was refused")

    def test_calls_carry_json_and_fail_with_the_hosts_text(self):
        r = self.report
        self.assertTrue(r.get("echoMatches"), r.get("echo"))
        self.assertEqual(r.get("fail"), {"ok": False, "isError": True,
                                         "message": 'cannot write "config.json": <disk> & 满'})
        self.assertEqual(r.get("unknown"), {"ok": False, "isError": True, "message": "no such method: NoSuchMethod"})
        # What JSON cannot carry becomes null, as JSON.stringify has it; what
        # it refuses fails the call instead of leaving it pending.
        self.assertEqual(r.get("functionArgument"), {"ok": True, "value": [None, None]})
        self.assertEqual(r.get("cyclicArgument", {}).get("ok"), False)
        self.assertTrue(r.get("cyclicArgument", {}).get("isError"))

    def test_lone_surrogates_reach_the_bindings_and_read_as_replacement_characters(self):
        r = self.report.get("loneSurrogate", {})
        self.assertEqual(r.get("save"), {"ok": True, "value": None})
        self.assertEqual(r.get("theme"), "a\ufffdb")
        self.assertEqual(r.get("pin"), {"ok": False, "isError": True,
                                        "message": "SetAlwaysOnTop: argument 1 must be true or false, got a string"})
        self.assertEqual(r.get("method"), {"ok": False, "isError": True, "message": "no such method: Echo\ufffd"})

    def test_a_system_out_of_threads_fails_the_call_and_still_closes_through_the_hook(self):
        self.assertEqual(self.report.get("noThread"), {
            "ok": False, "isError": True,
            "message": "Echo did not run: no thread could be started: Resource temporarily unavailable"})
        self.assertEqual(self.report.get("afterNoThread"), {"ok": True, "value": [2]})
        # One refusal for that call, one for the close hook, which ran all the
        # same (test_run_ends_cleanly_through_both_hooks).
        self.assertEqual(self.refusals, [1, 1])

    def test_messages_without_the_runtimes_token_are_refused(self):
        forged = self.report.get("forged", {})
        self.assertFalse(forged.get("ok"))
        self.assertIn("refused", forged.get("message", ""))

    def test_each_call_runs_on_a_task_of_its_own(self):
        # Three calls that each take 400 ms: one after another would need 1200.
        self.assertLess(self.report.get("threeSlowCallsMs", 99999), 1100)

    def test_files_unknown_paths_and_headers(self):
        self.assertEqual(self.report.get("missing"), 404)
        self.assertEqual(self.report.get("sheet"), {"status": 200, "type": "text/css; charset=utf-8", "csp": True})

    def test_events_held_before_ready_then_each_delivered(self):
        self.assertEqual(self.report.get("events"), {"early": 1, "later": 3, "long": 1, "wide": 1})

    def test_web_process_has_the_extension_exactly_when_it_sits_beside_the_program(self):
        self.assertIsNotNone(self.web_modules, "the page's web process was not found")
        loaded = any(Path(m).name == "vantrel-web-extension.so" for m in self.web_modules)
        self.assertEqual(loaded, self.WITH_EXTENSION, sorted(self.web_modules))

    def test_window_operations_from_tasks_and_the_main_thread(self):
        r = self.report
        self.assertEqual(r.get("movedTo"), {"x": 137, "y": 91})
        self.assertEqual(r.get("afterUnreachableMove"), {"x": 137, "y": 91}, "moved to a place on no monitor")
        self.assertEqual(r.get("positionOnMainThread"), {"x": 137, "y": 91})
        before_close = [line for line in self.lines if line.get("hook") == "beforeClose"]
        self.assertEqual(before_close[0].get("position"), {"x": 137, "y": 91})

    def test_keep_above_follows_the_option_then_the_handle(self):
        self.assertIn("above-on", self.seen, "the page never reached the first checkpoint")
        self.assertIn("_NET_WM_STATE_ABOVE", self.seen["above-on"][0])
        states, geometry = self.seen["above-off"]
        self.assertNotIn("_NET_WM_STATE_ABOVE", states)
        self.assertEqual((geometry.x, geometry.y, geometry.width, geometry.height), (137, 91, 180, 256))

    def test_page_stays_on_its_origin(self):
        self.assertIs(self.report.get("stayed"), True)

    def test_only_web_links_reach_the_browser(self):
        opened = wait_until(lambda: self.opened.exists() and self.opened.read_text(), 10 * SLOW)
        self.assertEqual(opened, "https://example.com/from-probe?q=1\n")

    def test_tick_arrives_about_four_times_a_second(self):
        ticks = self.report.get("ticks", {})
        print(f"\n  tick: {ticks}")
        self.assertGreaterEqual(ticks.get("spanMs", 0), 3000)
        self.assertGreaterEqual(ticks.get("perSecond", 0), 3.6)
        self.assertLessEqual(ticks.get("perSecond", 99), 4.4)


class ShellProbeWithoutExtensionTest(ShellProbeTest):
    """The same probe copied where no extension sits beside it: events go by
    evaluated scripts and the page sees no difference."""

    WITH_EXTENSION = False

    @classmethod
    def program(cls) -> str:
        alone = cls.desk.tmp / "alone"
        alone.mkdir()
        return shutil.copy2(SHELL_PROBE, alone)


class ShellProbeOpenExtensionFolderTest(ShellProbeTest):
    """The probe inside the build tree with an extension folder that anyone
    may write: nothing from it is loaded, the page gets events by scripts,
    and standard error says why once."""

    WITH_EXTENSION = False

    @classmethod
    def program(cls) -> str:
        # Beside the probe, so that it is still inside the build tree.
        home = Path(SHELL_PROBE).parent / "open-extension-folder"
        shutil.rmtree(home, ignore_errors=True)
        (home / "web-extension").mkdir(parents=True)
        shutil.copy2(Path(SHELL_PROBE).parent / "web-extension" / "vantrel-web-extension.so", home / "web-extension")
        os.chmod(home / "web-extension", 0o777)
        return shutil.copy2(SHELL_PROBE, home)

    def test_says_once_why_the_extension_was_not_loaded(self):
        lines = [line for line in self.stderr.splitlines() if "web-process extension" in line]
        self.assertEqual(len(lines), 1, self.stderr[-4000:])
        self.assertIn("may be written by other users", lines[0])


class ShellProbeCopiedOutOfTheBuildTreeTest(ShellProbeTest):
    """The probe copied out of the build tree, as an installed program is,
    with a web-extension folder beside it: that is the build tree's layout,
    so nothing from it is loaded."""

    WITH_EXTENSION = False

    @classmethod
    def program(cls) -> str:
        home = cls.desk.tmp / "installed-elsewhere"
        (home / "web-extension").mkdir(parents=True)
        shutil.copy2(Path(SHELL_PROBE).parent / "web-extension" / "vantrel-web-extension.so", home / "web-extension")
        return shutil.copy2(SHELL_PROBE, home)


@unittest.skipUnless(SHELL_PROBE, "run_e2e.py was given no --probe")
class ShellSecondSignalTest(unittest.TestCase):
    """A second SIGTERM or SIGINT while the close is still running (here it
    waits for a page call that is not done) does nothing: the run ends as
    the first one began it, status 0."""

    def test_a_second_signal_during_the_close_does_not_kill_the_program(self):
        for second in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(second=second.name), Desktop() as desk:
                go = desk.tmp / "probe-go"
                go.mkdir()
                program = desk.launch(SHELL_PROBE, title="Vantrel probe", extra_env={"VANTREL_PROBE_GO": str(go)})
                try:
                    # The page's call waits at this checkpoint until told to go.
                    self.assertTrue(wait_until(lambda: '"checkpoint":"above-on"' in program.stdout(), 30 * SLOW))
                    program.process.send_signal(signal.SIGTERM)
                    self.assertTrue(wait_until(lambda: '"hook":"beforeClose"' in program.stdout(), 10 * SLOW),
                                    program.stderr()[-4000:])
                    # The run now waits for that call to end. Signals sent all
                    # through that wait must each find the handler in place.
                    for _ in range(10):
                        program.process.send_signal(second)
                        if program.process.poll() is not None:
                            break
                        time.sleep(0.1)
                    (go / "above-on").touch()
                    (go / "above-off").touch()
                    status = program.wait(30 * SLOW)
                finally:
                    program.stop()
                self.assertEqual(status, 0, program.stderr()[-4000:])
                self.assertIn('{"run":null}', program.stdout())
