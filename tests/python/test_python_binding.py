"""Python's binding rules, case by case, in precise mode: each case is a small
repository and the call edges Python itself would make at run time, written
from the language's rules (name lookup through scopes and imports, the MRO,
`super()`, descriptors of classes), not from what the engine does.

Symbols are written "file:name" or "file:Class.name"; a file's own top-level
code is "file:<module>". For every caller a case lists, the document's edges
from it (apart from dispatch to overrides) must be exactly the listed callees;
an empty list means the caller calls nothing of the project. Calls written in
a nested function, lambda or closure belong to the named function around it."""

import pytest

from binding_cases import check_case

CASES = {
    "aliases": {
        "files": {
            "pkg/__init__.py": "",
            "pkg/util.py": "def helper():\n    return 1\n\n\ndef other():\n    return 2\n",
            "main.py": """
                import pkg.util as u
                from pkg.util import helper as h


                def run():
                    u.helper()
                    return h()


                def other():
                    return 0


                def go():
                    return u.other()
            """,
        },
        "edges": {
            "main.py:run": ["pkg/util.py:helper"],
            "main.py:go": ["pkg/util.py:other"],
        },
    },
    "relative imports of any depth": {
        "files": {
            "app/__init__.py": "",
            "app/tools.py": "def tool():\n    return 1\n",
            "app/core/__init__.py": "",
            "app/core/base.py": "def base():\n    return 2\n",
            "app/core/deep/__init__.py": "",
            "app/core/deep/sibling.py": "def sib():\n    return 3\n",
            "app/core/deep/leaf.py": """
                from ... import tools
                from ..base import base
                from . import sibling
                from .sibling import sib as s2


                def work():
                    tools.tool()
                    base()
                    sibling.sib()
                    return s2()
            """,
        },
        "edges": {
            "app/core/deep/leaf.py:work": ["app/tools.py:tool", "app/core/base.py:base",
                                           "app/core/deep/sibling.py:sib"],
        },
    },
    "self, cls and super()": {
        "files": {
            "shapes.py": """
                class Base:
                    def describe(self):
                        return self.name()

                    def name(self):
                        return "base"

                    @classmethod
                    def make(cls):
                        return cls.build()

                    @classmethod
                    def build(cls):
                        return cls()


                class Square(Base):
                    def name(self):
                        return "square"

                    def describe(self):
                        return super().describe()
            """,
        },
        "edges": {
            "shapes.py:Base.describe": ["shapes.py:Base.name"],
            "shapes.py:Base.make": ["shapes.py:Base.build"],
            # Base has no __init__ of its own: calling the class is the edge.
            "shapes.py:Base.build": ["shapes.py:Base"],
            "shapes.py:Square.describe": ["shapes.py:Base.describe"],
        },
        # self.name() in Base may run Square.name: an override, told apart by its reason.
        "dispatch": {"shapes.py:Base.describe": ["shapes.py:Square.name"]},
    },
    "MRO with multiple inheritance": {
        "files": {
            "diamond.py": """
                class A:
                    def hello(self):
                        return "a"


                class B(A):
                    pass


                class C(A):
                    def hello(self):
                        return "c"


                class D(B, C):
                    def run(self):
                        return self.hello()


                class E(B, C):
                    def hello(self):
                        return super().hello()
            """,
        },
        "edges": {
            # D's MRO is D, B, C, A: C.hello comes before A.hello.
            "diamond.py:D.run": ["diamond.py:C.hello"],
            # super() in E starts after E in E's MRO (E, B, C, A): B has none, C has it.
            "diamond.py:E.hello": ["diamond.py:C.hello"],
        },
    },
    "decorators that return the function": {
        "files": {
            "deco.py": """
                import functools


                def logged(fn):
                    @functools.wraps(fn)
                    def wrapper(*args, **kwargs):
                        return fn(*args, **kwargs)
                    return wrapper


                @logged
                def compute():
                    return helper()


                def helper():
                    return 1


                def main():
                    return compute()
            """,
        },
        "edges": {
            "deco.py:main": ["deco.py:compute"],
            "deco.py:compute": ["deco.py:helper"],
            # Applying the decorator is a call the module body makes when it runs.
            "deco.py:<module>": ["deco.py:logged"],
        },
    },
    "functions passed as values and returned": {
        "files": {
            "values.py": """
                def double(x):
                    return 2 * x


                def apply(f, x):
                    return f(x)


                def pick():
                    return double


                def run():
                    apply(double, 3)
                    g = pick()
                    g(4)
                    h = double
                    return h(5)
            """,
        },
        "edges": {
            "values.py:run": ["values.py:apply", "values.py:pick", "values.py:double"],
        },
    },
    "nested functions and lambdas belong to the enclosing function": {
        "files": {
            "nested.py": """
                def helper():
                    return 1


                def key(x):
                    return x


                def outer(items):
                    def inner():
                        return helper()
                    inner()
                    return sorted(items, key=lambda x: key(x))
            """,
        },
        "edges": {"nested.py:outer": ["nested.py:helper", "nested.py:key"]},
    },
    "class attributes and attributes set in __init__": {
        "files": {
            "attrs.py": """
                class Codec:
                    def encode(self, value):
                        return value


                class Store:
                    def save(self):
                        return True


                class Service:
                    codec = Codec()

                    def __init__(self):
                        self.store = Store()

                    def run(self):
                        self.codec.encode(1)
                        return self.store.save()
            """,
        },
        "edges": {
            "attrs.py:Service.run": ["attrs.py:Codec.encode", "attrs.py:Store.save"],
            "attrs.py:Service.__init__": ["attrs.py:Store"],
        },
    },
    "calling a class runs its __init__": {
        "files": {
            "ctor.py": """
                class WithInit:
                    def __init__(self):
                        self.ready = True


                class NoInit:
                    pass


                def make():
                    WithInit()
                    return NoInit()
            """,
        },
        "edges": {"ctor.py:make": ["ctor.py:WithInit.__init__", "ctor.py:NoInit"]},
    },
    "methods of builtin types are no project edges": {
        "files": {
            "query.py": """
                class Query:
                    def join(self, other):
                        return self

                    def add(self, item):
                        return self


                def names(items):
                    seen = set()
                    seen.add(1)
                    parts = []
                    parts.append("x")
                    return ", ".join(items)
            """,
        },
        "edges": {"query.py:names": []},
    },
    "a builtin name binds to the builtin only where it is the builtin": {
        "files": {
            "qs.py": """
                class QuerySet:
                    def filter(self, **conditions):
                        return self

                    def active(self):
                        return self.filter(active=True)


                def evens(items):
                    return list(filter(lambda x: x % 2 == 0, items))
            """,
            "shadow.py": """
                def filter(items):
                    return items


                def use():
                    return filter([1])
            """,
        },
        "edges": {
            "qs.py:QuerySet.active": ["qs.py:QuerySet.filter"],
            "qs.py:evens": [],
            "shadow.py:use": ["shadow.py:filter"],
        },
    },
    "calls at file level belong to the module": {
        "files": {
            "script.py": """
                def setup():
                    return 1


                def main():
                    return 2


                setup()
                if __name__ == "__main__":
                    main()
            """,
        },
        "edges": {"script.py:<module>": ["script.py:setup", "script.py:main"]},
    },
    "__init__.py re-exports and __all__": {
        "files": {
            "lib/__init__.py": 'from .impl import public_fn, Klass\n\n__all__ = ["public_fn", "Klass"]\n',
            "lib/impl.py": """
                def public_fn():
                    return 1


                class Klass:
                    def __init__(self):
                        self.x = 1
            """,
            "lib/star_src.py": """
                __all__ = ["exported"]


                def exported():
                    return 1


                def hidden():
                    return 2
            """,
            "consumer.py": """
                import lib
                from lib import public_fn
                from lib.star_src import *


                def use():
                    public_fn()
                    lib.Klass()
                    return exported()
            """,
            # hidden is not in __all__: the wildcard does not bring it, so the name is unbound.
            "consumer2.py": """
                from lib.star_src import *


                def use2():
                    return hidden()
            """,
        },
        "edges": {
            "consumer.py:use": ["lib/impl.py:public_fn", "lib/impl.py:Klass.__init__", "lib/star_src.py:exported"],
            "consumer2.py:use2": [],
        },
    },
    "a src/ layout": {
        "files": {
            "pyproject.toml": '[project]\nname = "mypkg"\nversion = "1.0"\n',
            "src/mypkg/__init__.py": "",
            "src/mypkg/core.py": "def run():\n    return 1\n",
            "src/mypkg/cli.py": "from mypkg.core import run\n\n\ndef main():\n    return run()\n",
        },
        "edges": {"src/mypkg/cli.py:main": ["src/mypkg/core.py:run"]},
    },
    "analysed from a parent folder": {
        "files": {
            "proj/shop/__init__.py": "",
            "proj/shop/orders.py": "def place():\n    return 1\n",
            "proj/shop/api.py": "from shop.orders import place\n\n\ndef handle():\n    return place()\n",
            # A namesake elsewhere under the analysed folder, which a guess by name could take.
            "other/orders.py": "def place():\n    return 2\n",
        },
        "edges": {"proj/shop/api.py:handle": ["proj/shop/orders.py:place"]},
    },
    "a call that cannot be bound is listed, not guessed": {
        "files": {
            "dyn.py": """
                class Engine:
                    def frobnicate(self):
                        return 1


                def poke(obj):
                    return obj.frobnicate()
            """,
        },
        "edges": {"dyn.py:poke": []},
        "unresolved": [("dyn.py", 7, "frobnicate")],
    },
}


@pytest.mark.parametrize("case", list(CASES), ids=list(CASES))
def test_binding(case, tmp_path):
    check_case(CASES[case], tmp_path)
