"""The package installs with pip into a fresh virtual environment, with no package index, and
works from there against the library named by QXSTRING_LIBRARY."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.normpath(os.path.join(HERE, os.pardir))


def _interpreter():
    """The system interpreter when there is one (its venv, pip, setuptools and wheel come from
    the distribution's packages), else the one running the tests."""
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


@unittest.skipUnless(os.environ.get("QXSTRING_LIBRARY"), "QXSTRING_LIBRARY names the library")
class VenvInstallTest(unittest.TestCase):
    def test_pip_install_into_venv(self):
        with tempfile.TemporaryDirectory() as tmp:
            # Build from a copy so that the build leaves nothing in the source tree.
            src = os.path.join(tmp, "src")
            shutil.copytree(PACKAGE, src, ignore=shutil.ignore_patterns(
                "__pycache__", "build", "*.egg-info", "tests"))
            venv = os.path.join(tmp, "v")
            py = _interpreter()
            made = subprocess.run([py, "-m", "venv", "--system-site-packages", venv],
                                  capture_output=True, text=True)
            if made.returncode != 0:
                self.skipTest("no venv module: %s" % made.stderr.strip()[-200:])
            pip = subprocess.run([os.path.join(venv, "bin", "pip"), "install", "--no-index",
                                  "--no-build-isolation", "--quiet", src],
                                 capture_output=True, text=True)
            self.assertEqual(pip.returncode, 0, pip.stdout + pip.stderr)
            script = (
                "import qxstring, sys\n"
                "assert qxstring.__file__.startswith(sys.prefix), qxstring.__file__\n"
                "s = qxstring.create('QxString')\n"
                "s.Str = 'h\\u00e9llo'\n"
                "s.Append(' world')\n"
                "print(repr(s).split(' at ')[0], s.Length(), s.Str)\n"
                "print(s.Append.__doc__.splitlines()[0])\n")
            run = subprocess.run([os.path.join(venv, "bin", "python"), "-c", script],
                                 capture_output=True, text=True, cwd=tmp)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stdout.splitlines(),
                             ["<qxstring.QxString object 11 h\u00e9llo world", "Append(inStr: string)"])


if __name__ == "__main__":
    unittest.main()
