"""`vantrell mcp`: one repository's graph served over stdio to editors and coding
agents through the Model Context Protocol.

The graph comes from a store (--db FILE) or from analysing PATH when the server
starts. Each tool is one question of graph.Graph; its answer is returned as
structured content (and as the same JSON in a text block for clients that read
only text). A question that cannot be answered as asked (an unknown or
ambiguous name) is a tool error whose text lists the candidates.

Stdout is the protocol's channel: nothing else may be written to it.
"""

# No deferred annotations here: the SDK reads each tool's signature, whose
# types are built from local definitions.
import argparse
import inspect
import os
import sys
import tempfile
from typing import Annotated, Any, Callable

from .graph import DEFAULT_LIMIT, MAX_DEPTH, MAX_LIMIT, Graph, GraphError, StoreUnusable

INSTALL_HINT = "vantrell mcp needs the MCP SDK: pip install 'vantrell[mcp]'"

INSTRUCTIONS = (
    "Questions about one repository's call graph. Symbols are named by id ('pkg/mod.py:Service.run'), by name "
    "('run') or as Parent.name ('Service.run'); a name several symbols share is answered with the candidates' ids. "
    "Start with search_symbols when unsure of a name. Confidence is from 0 to 1 (a path's is the product of its "
    "calls'); tier A is the surest resolution, C the least."
)


def analyse(path: str, config: Any) -> dict:
    """The result document of PATH under CONFIG. The one place the server analyses:
    an incremental cache or a watcher takes effect through CONFIG and the caller."""
    from _vantrell_native import analyze

    return analyze(path, config)


def analysis_config(args: argparse.Namespace) -> Any:
    from _vantrell_native import PyAnalysisConfig

    from .__main__ import _is_glob, _lossy

    from .__main__ import default_cache_dir

    return PyAnalysisConfig(
        exclude_patterns=[_lossy(name) for name in args.exclude if not _is_glob(name)],
        exclude_globs=[_lossy(name) for name in args.exclude if _is_glob(name)],
        precise=args.precise,
        quiet=True,
        cache_dir=None if args.no_cache else _lossy(args.cache or default_cache_dir()),
    )


class Served:
    """The graph the tools answer from, replaced whole when the repository is analysed again."""

    def __init__(self, graph: Graph, path: str | None = None, config: Any = None, database: str | None = None):
        self.graph = graph
        self.path, self.config, self.database = path, config, database

    def refresh(self) -> None:
        """Analyses PATH again and answers from the new graph from then on. A file watcher
        calls this when files change; the store is replaced by a rename, so a question
        asked meanwhile is answered from the old graph."""
        assert self.path is not None and self.database is not None
        from .store import write_store

        write_store(analyse(self.path, self.config), self.database)
        old, self.graph = self.graph, Graph(self.database, root=self.graph.root)
        old.close()


def _tool_error(exc: GraphError) -> Exception:
    from mcp.server.mcpserver.exceptions import ToolError

    return ToolError(exc.text())


def build_server(served: Served) -> Any:
    """The MCP server whose tools answer from SERVED's graph."""
    from mcp.server.mcpserver import MCPServer
    from pydantic import Field

    from . import __version__

    server = MCPServer(name="vantrell", version=__version__, instructions=INSTRUCTIONS)

    Name = Annotated[str, Field(description="a symbol's id ('pkg/mod.py:Service.run'), name ('run') or "
                                            "Parent.name ('Service.run')", max_length=200)]
    Depth = Annotated[int, Field(description="how many calls away to follow", ge=1, le=MAX_DEPTH)]
    Tier = Annotated[str | None, Field(description="the least sure tier of call to follow: A (surest), B or C "
                                                   "(default: C, every call)", pattern="^[ABCabc]$")]

    def limit(default: int) -> Any:
        return Annotated[int, Field(description=f"most entries listed (default {default}); the answer says "
                                                "how many more there are", ge=1, le=MAX_LIMIT)]

    def tool(fn: Callable[..., dict]) -> Callable[..., dict]:
        async def answer(**kwargs: Any) -> dict[str, Any]:
            try:
                return fn(**kwargs)
            except GraphError as exc:
                raise _tool_error(exc) from None
            except StoreUnusable as exc:
                from mcp.server.mcpserver.exceptions import ToolError

                raise ToolError(str(exc)) from None

        answer.__name__ = fn.__name__
        answer.__doc__ = fn.__doc__
        answer.__signature__ = inspect.signature(fn).replace(return_annotation=dict[str, Any])  # type: ignore
        server.add_tool(answer, name=fn.__name__, description=fn.__doc__)
        return fn

    @tool
    def search_symbols(text: Annotated[str, Field(description="the name or part of it", max_length=200)],
                       kind: Annotated[str | None, Field(description="only symbols of this kind: Function, "
                                                                     "Method, Class, ...")] = None,
                       language: Annotated[str | None, Field(description="only symbols of this language: "
                                                                         "Python, Java, ...")] = None,
                       limit: limit(20) = 20) -> dict:
        """Find symbols by name: exact matches first, then names starting with the text, names containing it,
        and names holding its letters in order. Each result has its id, kind, file and line."""
        return served.graph.search_symbols(text, kind=kind, language=language, limit=limit)

    @tool
    def symbol(name: Name, limit: limit(20) = 20,
               source_lines: Annotated[int, Field(description="most source lines shown", ge=1, le=200)] = 60) -> dict:
        """Everything about one symbol: kind, file, line span, visibility, its source lines read from the
        repository, its direct callers and callees with tier and confidence, the call sites in it that were not
        resolved, its community and the execution flows through it."""
        return served.graph.symbol(name, limit=limit, source_lines=source_lines)

    @tool
    def callers(name: Name, depth: Depth = 1, min_tier: Tier = None, limit: limit(DEFAULT_LIMIT) = DEFAULT_LIMIT
                ) -> dict:
        """The symbols that call NAME, directly (depth 1) or through others (depth N), each once, with how many
        calls away it is, the confidence of its surest path (the product of the calls' confidences), and the next
        symbol on that path; surest first. Also the unresolved call sites that name NAME, when known."""
        return served.graph.callers(name, depth=depth, min_tier=min_tier, limit=limit)

    @tool
    def callees(name: Name, depth: Depth = 1, min_tier: Tier = None, limit: limit(DEFAULT_LIMIT) = DEFAULT_LIMIT
                ) -> dict:
        """The symbols that NAME calls, directly (depth 1) or through others (depth N), each once, with how many
        calls away it is and the confidence of its surest path; surest first. Also NAME's call sites that were not
        resolved, when known."""
        return served.graph.callees(name, depth=depth, min_tier=min_tier, limit=limit)

    @tool
    def impact(symbols: Annotated[list[str] | None, Field(description="symbols that change (names or ids)",
                                                          max_length=1000)] = None,
               files: Annotated[list[str] | None, Field(description="files that change, relative to the "
                                                                    "repository root", max_length=1000)] = None,
               since: Annotated[str | None, Field(description="a git revision range such as HEAD~3..HEAD, or one "
                                                              "revision (HEAD: the working tree's changes)",
                                                  max_length=200)] = None,
               depth: Depth = 3, min_tier: Tier = None, limit: limit(DEFAULT_LIMIT) = DEFAULT_LIMIT) -> dict:
        """What breaks if these change: the changed symbols (from names, files, or the lines a git range
        changed), everything that calls them up to DEPTH calls away ranked by confidence, the execution flows
        through them and the communities they and their callers belong to."""
        return served.graph.impact(symbols=symbols, files=files, since=since, depth=depth, min_tier=min_tier,
                                   limit=limit)

    @tool
    def flows(name: Annotated[str | None, Field(description="only the flows through this symbol (default: all)",
                                                max_length=200)] = None,
              limit: limit(20) = 20) -> dict:
        """Execution flows (chains of calls from an entry point), all or those through a symbol, with their
        steps in order."""
        return served.graph.flows(name, limit=limit)

    @tool
    def community(name: Name, limit: limit(DEFAULT_LIMIT) = DEFAULT_LIMIT) -> dict:
        """The community (a group of symbols that call each other) a symbol belongs to: its members and the
        number of calls to and from each other community."""
        return served.graph.community(name, limit=limit)

    @tool
    def file_outline(file: Annotated[str, Field(description="a file's path relative to the repository root (or "
                                                            "the end of it)", max_length=200)],
                     limit: limit(500) = 500) -> dict:
        """A file's symbols in the order they appear, each nested under the class or other symbol holding it."""
        return served.graph.file_outline(file, limit=limit)

    @tool
    def path(source: Annotated[str, Field(description="where the calls start (a symbol)", max_length=200)],
             target: Annotated[str, Field(description="where they should arrive (a symbol)", max_length=200)],
             depth: Annotated[int, Field(description="most calls on a path", ge=1, le=MAX_DEPTH)] = 6,
             min_tier: Tier = None, limit: limit(10) = 10) -> dict:
        """The shortest chains of calls from SOURCE to TARGET, surest first, each step with its call's tier and
        confidence."""
        return served.graph.path(source, target, depth=depth, min_tier=min_tier, limit=limit)

    return server


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="vantrell mcp",
        description="Serve one repository's graph to editors and coding agents over stdio (Model Context "
                    "Protocol): from a store, or by analysing PATH when the server starts.")
    p.add_argument("path", nargs="?", help="repository to analyse on start (default: the current directory, "
                                           "unless --db is given)")
    p.add_argument("--db", metavar="FILE", help="serve this store (written by vantrell store or --db) instead")
    p.add_argument("--root", metavar="DIR", help="the repository's root, for source lines and git (default: "
                                                 "PATH, or the root recorded in the store)")
    p.add_argument("--exclude", action="append", default=[], metavar="PATTERN",
                   help="skip files and directories named PATTERN, as for vantrell PATH (repeatable)")
    mode = p.add_mutually_exclusive_group()
    mode.add_argument("--precise", dest="precise", action="store_const", const=True, default=True,
                      help="bind calls as the language does, as vantrell PATH does (the default)")
    mode.add_argument("--names", dest="precise", action="store_const", const=False,
                      help="match calls by name instead, as for vantrell PATH --names")
    p.add_argument("--cache", metavar="DIR",
                   help="the extraction cache to analyse through (default: the one vantrell PATH uses)")
    p.add_argument("--no-cache", action="store_true", help="analyse without the extraction cache")
    p.add_argument("--watch", action="store_true",
                   help="analyse PATH again when its files change; answers come from the latest analysis")
    return p


def _serve_watching(server: Any, served: Served, path: str) -> None:
    """Serves over stdio while a watcher analyses PATH again after each burst of changes. The
    analysis runs on the server's own thread (the store's connection belongs to it), so a
    question asked meanwhile waits for the fresh graph."""
    import logging

    import anyio
    import watchfiles

    from .watch import _Relevant

    # The SDK shows informational records on stderr; a count of changed files is not one to show.
    logging.getLogger("watchfiles").setLevel(logging.WARNING)

    async def watch_files() -> None:
        async for _ in watchfiles.awatch(path, watch_filter=_Relevant([]), debounce=300, step=100):
            try:
                served.refresh()
            except (OSError, ValueError, RuntimeError) as exc:
                print(f"vantrell mcp: analysing again failed, answers come from the previous analysis: {exc}",
                      file=sys.stderr)

    async def serve() -> None:
        async with anyio.create_task_group() as group:
            group.start_soon(watch_files)
            await server.run_stdio_async()
            group.cancel_scope.cancel()

    anyio.run(serve)


def main(argv: list[str]) -> int:
    args = _parser().parse_args(argv)
    try:
        import mcp.server.mcpserver  # noqa: F401
    except ImportError:
        print(INSTALL_HINT, file=sys.stderr)
        return 1
    if args.db and args.path:
        print("vantrell mcp: give PATH or --db, not both", file=sys.stderr)
        return 2
    if args.watch and args.db:
        print("vantrell mcp: --watch watches the PATH it analyses, not a store given with --db", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="vantrell-mcp-") as scratch:
        try:
            if args.db:
                served = Served(Graph(args.db, root=args.root))
            else:
                from .__main__ import _directory_problem
                from .store import write_store

                path = args.path or "."
                problem = _directory_problem(path)
                if problem:
                    print(f"vantrell mcp: {path}: {problem}", file=sys.stderr)
                    return 1
                database = os.path.join(scratch, "graph.sqlite")
                config = analysis_config(args)
                write_store(analyse(path, config), database)
                served = Served(Graph(database, root=args.root or os.path.abspath(path)), path, config, database)
        except (OSError, ValueError, RuntimeError) as exc:
            print(f"vantrell mcp: {exc}", file=sys.stderr)
            return 1
        try:
            if args.watch:
                _serve_watching(build_server(served), served, args.path or ".")
            else:
                build_server(served).run("stdio")
        finally:
            served.graph.close()
    return 0
