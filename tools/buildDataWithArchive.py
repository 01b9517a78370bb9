#!/usr/bin/python3
"""Builds the engine's data archive "data.qf" from the resource folders.

Runs the packer (orvanta-packdata, built with the engine) over the shipped resources and the
ones the build generates; the packer adds "buildInfo.txt" with the build number and version
description of the build it belongs to. By default the archive goes beside libOrvanta.so in
the build folder, where the engine finds it first.

  buildDataWithArchive.py [--packer PACKER] [--resources FOLDER]... [--output FILE]
"""
import argparse
import os
import subprocess
import sys


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--packer", default=os.path.join(root, "build", "bin", "orvanta-packdata"))
    parser.add_argument("--resources", action="append",
                        help="a resource folder (repeatable; default: resources/ and the "
                             "build's generated build/resources/)")
    parser.add_argument("--output", default=os.path.join(root, "build", "lib", "data.qf"))
    args = parser.parse_args()
    if not os.path.isfile(args.packer):
        print("buildDataWithArchive.py: no packer at %s (build the engine first)" % args.packer,
              file=sys.stderr)
        return 1
    folders = args.resources or [os.path.join(root, "resources"),
                                 os.path.join(root, "build", "resources")]
    return subprocess.call([args.packer, args.output] + folders)


if __name__ == "__main__":
    sys.exit(main())
