#!/usr/bin/env python3
"""The player's device objects below `widget`: a widget page calls widget.system's methods, its media
folders, widget.calendar and widget.location in try blocks and reports each result as the path of a
synchronous XMLHttpRequest to a local server (xhr_server.py). The player runs with a home of its own
whose Pictures folder holds two files, a calendar file written by python3-icalendar and a scripted
GPS daemon (gpsd_standin.py).

Usage: widget_device_test.py PROGRAM HOSTEXT_DIR"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import zipfile

import icalendar

PROGRAM, HOSTEXT_DIR = sys.argv[1], sys.argv[2]
del sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))

PAGE = """<html><body><p>device</p>
<script>
function report(name, f) {
  var v;
  try { v = String(f()); } catch (e) { v = "error:" + e.name; }
  var r = new XMLHttpRequest();
  r.open("GET", "http://127.0.0.1:@PORT@/report/" + name + "/" + encodeURIComponent(v), false);
  r.send(null);
}
var s = widget.system;
report("getItems", function () { return s.imageFolder.getItems(null).length; });
report("firstItem", function () { return s.imageFolder.getItemInfo(s.imageFolder.getItems(null)[0]).name; });
report("passwd", function () { return s.imageFolder.getItemInfo("file:///etc/passwd"); });
report("outside", function () { return s.musicFolder.getItems("file:///etc"); });
report("getProperty", function () { return typeof s.getProperty; });
report("noProperty", function () { return s.getProperty("noSuchName"); });
report("setProperty", function () { return typeof s.setProperty("noSuchName", "1"); });
report("execApplication", function () { return typeof s.execApplication; });
report("charging", function () { return typeof s.power.charging; });
report("remaining", function () { return typeof s.power.remaining; });
report("calendar", function () { return typeof widget.calendar; });
report("events", function () {
  var l = widget.calendar.getEvents(null, null, false);
  return l.length + ":" + l[0].summary;
});
report("weekly", function () { return widget.calendar.WEEKLY; });
report("location", function () { return typeof widget.location; });
report("before", function () { return widget.location.getInfo(); });
report("measurable", function () { return widget.location.measurable; });
widget.location.onupdate = function () {
  report("onupdate", function () {
    var i = widget.location.getInfo();
    return i.latitude + "," + i.longitude + "," + ("altitude" in i);
  });
};
report("update", function () { return widget.location.update(); });
</script></body></html>
"""

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="http://tobrel.example/tests/device" version="1.0" width="240" height="320">
  <name>device</name>
  <access network="true"/>
</widget>
"""


class WidgetDevice(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tobrel_device_")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.makedirs(os.path.join(self.dir, "Pictures"))
        for name in ("a.jpg", "b's.png"):
            with open(os.path.join(self.dir, "Pictures", name), "wb") as f:
                f.write(b"x")
        calendar = icalendar.Calendar()
        calendar.add("prodid", "-//tobrel tests//device//EN")
        calendar.add("version", "2.0")
        event = icalendar.Event()
        event.add("uid", "one@tests")
        event.add("dtstamp", datetime.datetime(2024, 3, 1, 10))
        event.add("dtstart", datetime.datetime(2024, 3, 1, 10))
        event.add("dtend", datetime.datetime(2024, 3, 1, 11))
        event.add("summary", 'Lunch "at noon"')
        calendar.add_component(event)
        with open(os.path.join(self.dir, "cal.ics"), "wb") as f:
            f.write(calendar.to_ical())
        self.server, self.port = self.start("xhr_server.py")
        self.gpsd, self.gpsd_port = self.start("gpsd_standin.py", "51.4778", "-0.0014")

    def start(self, script, *arguments):
        """A helper server of this folder, once it said it is ready: the process and its port."""
        process = subprocess.Popen([sys.executable, os.path.join(HERE, script)] + list(arguments),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, process)
        ready = process.stdout.readline().split()
        self.assertEqual(len(ready), 2, script)
        self.assertEqual(ready[0], "ready", script)
        return process, int(ready[1])

    @staticmethod
    def stop(process):
        """Closes the server's input, which ends it; what it printed since it was ready."""
        if process.returncode is not None:
            return ""
        try:
            out, _ = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            out, _ = process.communicate()
        return out

    def test_members_report_their_results(self):
        package = os.path.join(self.dir, "dev.wgt")
        with zipfile.ZipFile(package, "w") as z:
            z.writestr("config.xml", CONFIG)
            z.writestr("index.html", PAGE.replace("@PORT@", str(self.port)))
        env = dict(os.environ, HOME=self.dir, TOBREL_HOME=os.path.join(self.dir, "home"),
                   HOSTEXT_CALENDAR=os.path.join(self.dir, "cal.ics"),
                   HOSTEXT_GPSD="127.0.0.1:%d" % self.gpsd_port, LD_LIBRARY_PATH=HOSTEXT_DIR)
        env.pop("XDG_CONFIG_HOME", None)
        # The update's position is read five seconds after the page asked: the shot waits past it.
        command = [PROGRAM, "--headless", "--answer", "yes", "--screenshot", os.path.join(self.dir, "s.png"),
                   "--after-ms", "8000", "--exit-after-shot", package]
        run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        reports = {}
        for line in self.stop(self.server).splitlines():
            parts = line.split(" ", 1)[-1].split("/")
            if len(parts) == 4 and parts[1] == "report":
                reports[parts[2]] = urllib.parse.unquote(parts[3])
        # The battery's charge is a number where the machine has a battery.
        self.assertIn(reports.pop("remaining", None), ("number", "undefined"))
        self.assertEqual(reports, {
            "getItems": "2",
            "firstItem": "a.jpg",
            "passwd": "undefined",
            "outside": "undefined",
            "getProperty": "function",
            "noProperty": "undefined",
            "setProperty": "boolean",
            "execApplication": "function",
            "charging": "boolean",
            "calendar": "object",
            "events": '1:Lunch "at noon"',
            "weekly": "1",
            "location": "object",
            "before": "undefined",
            "measurable": "true",
            "update": "true",
            "onupdate": "51.4778,-0.0014,true",
        })


if __name__ == "__main__":
    unittest.main()
