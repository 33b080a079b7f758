#!/usr/bin/env python3
"""The installed quibodash finds its installed page and serves it.

    installed_dash_test.py BINDIR"""
import http.client
import os
import re
import signal
import subprocess
import sys
import time
import unittest

from private_bus import bus_of_its_own

BINDIR = None


class InstalledDash(unittest.TestCase):
    def test_serves_the_installed_page(self):
        dash = subprocess.Popen([os.path.join(BINDIR, "quibodash"), "--listen", "127.0.0.1:0"],
                                env=dict(os.environ, CYCLONEDDS_URI=bus_of_its_own()),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            line = dash.stdout.readline()
            found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
            self.assertIsNotNone(found, line)
            for path, text in (("/", "<title>quibodash</title>"),
                               ("/vendor/uPlot.iife.min.js", "uPlot"),
                               ("/vendor/uPlot.LICENSE", "MIT License")):
                connection = http.client.HTTPConnection("127.0.0.1", int(found.group(1)),
                                                        timeout=10)
                connection.request("GET", path)
                answer = connection.getresponse()
                self.assertEqual(answer.status, 200, path)
                self.assertIn(text, answer.read().decode("utf-8", "replace"), path)
                connection.close()
        finally:
            dash.send_signal(signal.SIGTERM)
            status = dash.wait(timeout=10)
        self.assertEqual(status, 0, "quibodash ends cleanly on SIGTERM")


if __name__ == "__main__":
    BINDIR = sys.argv.pop(1)
    unittest.main()
