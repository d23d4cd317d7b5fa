import pathlib

import pytest


@pytest.fixture
def make_repo(tmp_path):
    """Writes {relative path: text} under a fresh directory and returns its path."""

    def make(files, name="repo"):
        root = tmp_path / name
        root.mkdir(parents=True, exist_ok=True)
        for rel, text in files.items():
            target = root / rel
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text, encoding="utf-8")
        return root

    return make


@pytest.fixture
def py_repo(make_repo) -> pathlib.Path:
    return make_repo(
        {
            "pkg/__init__.py": "",
            "pkg/mod.py": (
                "from .util import format_total\n\n"
                "class Service:\n"
                "    def run(self):\n"
                "        return format_total(3)\n"
            ),
            "pkg/util.py": "def format_total(n):\n    return str(n)\n",
            "README": "plain text\n",
        }
    )
