"""Every test of the run belongs to the fixture "orvanta_run", so that its cleanup (the check
that nothing of the run is left, tests/scripts/leftovers.py) starts only once they have all
ended: a test outside it may still be running when the check looks, and the check would end
it and fail. Reads the run's tests as CTest lists them for this build folder.

  run-fixture_test.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys

CLEANUP = "orvanta_run_leftovers"


def main(ctest, build):
    listed = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                            capture_output=True, text=True)
    if listed.returncode != 0:
        print("ctest could not list the tests:\n" + listed.stderr)
        return 1
    outside = []
    for test in json.loads(listed.stdout)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if test["name"] == CLEANUP:
            if properties.get("FIXTURES_CLEANUP") != ["orvanta_run"]:
                print("%s is not the cleanup of orvanta_run" % CLEANUP)
                return 1
        elif "orvanta_run" not in properties.get("FIXTURES_REQUIRED", []):
            outside.append(test["name"])
    if outside:
        print("%d tests do not require the fixture orvanta_run:\n  %s" %
              (len(outside), "\n  ".join(outside)))
        return 1
    print("every test requires orvanta_run")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
