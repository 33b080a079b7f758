#!/usr/bin/env bash
# The bus across real networks in its full form (tests/hosts with
# QUIBO_HOSTS_FULL=1): 16 hosts of 100 simulated robots each and a view on
# one more, a split of 400 requests, a burst of two requests per robot over
# a wire of 20 ms with 10 % loss; then the figures the tests recorded. Needs
# root (network namespaces) and a normal build:
#
#   scripts/hosts-bench.sh [BUILD_DIR]     (default: build/normal)
#
# Exits 1 when a check fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
results=$(mktemp -d /tmp/quibo-hosts-bench-XXXXXX)
trap 'rm -rf "$results"' EXIT

status=0
QUIBO_HOSTS_FULL=1 "$build/tests/hosts/quibo_hosts_tests" \
  --gtest_output="json:$results/hosts.json" || status=$?
/usr/bin/python3 - "$results/hosts.json" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    report = json.load(f)
for suite in report["testsuites"]:
    for test in suite["testsuite"]:
        figures = {k: v for k, v in test.items()
                   if k not in ("name", "file", "line", "status", "result", "timestamp", "time",
                                "classname", "failures")}
        verdict = "failed" if test.get("failures") else test.get("result", "")
        print("%s (%s, %s): %s" % (test["name"], verdict, test["time"],
              ", ".join("%s %s" % kv for kv in figures.items()) or "-"))
PY
exit $status
