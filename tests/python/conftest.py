import os
import pathlib
import signal

import pytest

# A shell without job control starts a background command with SIGINT ignored,
# and its children inherit that: the Ctrl-C tests, in this process and in the
# interpreters it starts, need SIGINT delivered as Python delivers it.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


@pytest.fixture(autouse=True, scope="session")
def private_cache_home(tmp_path_factory):
    """The command line keeps its extraction cache in the user's cache folder:
    the tests' runs keep theirs in one of their own."""
    saved = os.environ.get("XDG_CACHE_HOME")
    os.environ["XDG_CACHE_HOME"] = str(tmp_path_factory.mktemp("cache-home"))
    yield
    if saved is None:
        del os.environ["XDG_CACHE_HOME"]
    else:
        os.environ["XDG_CACHE_HOME"] = saved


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


# Two groups of functions that call each other, with flows through both.
GRAPH_REPO = {
    "shop/orders.py": (
        "def handle_request(order_id):\n"
        "    order = load_order(order_id)\n"
        "    save_order(order)\n\n\n"
        "def load_order(order_id):\n"
        "    return decode(connect().get(order_id))\n\n\n"
        "def save_order(order):\n"
        "    connect().put(encode(order))\n\n\n"
        "def connect():\n"
        "    return {}\n\n\n"
        "def encode(order):\n"
        "    return repr(order)\n\n\n"
        "def decode(text):\n"
        "    return encode(text)\n"
    ),
    "billing/invoice.py": (
        "def charge(order):\n"
        "    return add_tax(total(order))\n\n\n"
        "def total(order):\n"
        "    return round_cents(sum(order))\n\n\n"
        "def add_tax(amount):\n"
        "    return round_cents(amount * tax_rate())\n\n\n"
        "def round_cents(value):\n"
        "    return round(value * tax_rate(), 2)\n\n\n"
        "def tax_rate():\n"
        "    return 1.2\n"
    ),
}


@pytest.fixture
def graph_repo(make_repo) -> pathlib.Path:
    return make_repo(GRAPH_REPO, name="graph")


@pytest.fixture
def graph_doc(graph_repo) -> dict:
    import _vantrell_native as vn

    doc = vn.analyze(str(graph_repo))
    assert len(doc["communities"]) >= 2 and doc["processes"], "the fixture no longer gives communities and flows"
    return doc


@pytest.fixture(scope="session")
def browser():
    """One headless Chromium for the session. Missing, it skips the browser
    tests on a developer's machine but fails them under CI, where ./dev test
    has installed it."""
    import headless

    if not headless.available():
        message = "headless Chromium is not installed (./dev test installs chromium and chromium-driver)"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    started = headless.Browser()
    yield started
    started.close()


@pytest.fixture(scope="session", autouse=True)
def system_devices_survive():
    """The suite writes outputs to device nodes of its own making; the system's
    own must still be character devices when it ends."""
    yield
    import stat

    for device in ("/dev/null", "/dev/full"):
        if os.path.exists(device):
            assert stat.S_ISCHR(os.lstat(device).st_mode), f"{device} is no longer a character device"
