"""What the command-line tests share."""

# Runs the command line with the privileges of "nobody" when the tests run as
# root, for whom every directory is readable. Everything the command line
# imports is loaded before the privileges are dropped (a first parse pulls in
# argparse's lazy imports), since the interpreter may live in root's home.
AS_NOBODY = """
import os, pwd, sys
from vantrell.__main__ import _parser, main
_parser().parse_args(sys.argv[1:])
if os.geteuid() == 0:
    nobody = pwd.getpwnam("nobody")
    os.setgroups([])
    os.setgid(nobody.pw_gid)
    os.setuid(nobody.pw_uid)
sys.exit(main(sys.argv[1:]))
"""
