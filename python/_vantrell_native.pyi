"""Vantrell static analysis engine."""

from collections.abc import Callable, Sequence
from os import PathLike
from typing import Literal, SupportsFloat, SupportsIndex, TypedDict, final

# The result document, as analyze() returns it (and json.loads reads
# _analyze_json's text). Keys are in the order the document writes them.

class Metadata(TypedDict):
    repo_name: str
    repo_path: str
    analysed_at: str
    vantrell_version: str
    commit_hash: str | None
    analysis_duration_ms: float
    phase_timings: dict[str, float]

class Stats(TypedDict):
    files: int
    folders: int
    symbols: int
    calls: int
    imports: int
    communities: int
    processes: int
    languages: dict[str, int]

class FileEntry(TypedDict):
    path: str
    language: str | None
    size: int
    lines: int

class FolderEntry(TypedDict):
    path: str
    file_count: int

class Structure(TypedDict):
    files: list[FileEntry]
    folders: list[FolderEntry]

SymbolType = Literal[
    "Class", "Function", "Method", "Interface", "Struct", "Enum", "Namespace", "Property", "Constructor", "Module",
    "Record", "Delegate", "TypeAlias", "Constant", "Variable", "Trait", "Impl", "Macro", "Template", "Typedef",
    "Annotation", "Static",
]
Visibility = Literal["public", "private", "internal", "protected", "friend", "unknown"]

class Symbol(TypedDict):
    id: str
    name: str
    type: SymbolType
    file: str
    line: int
    visibility: Visibility
    exported: bool
    parent: str | None
    language: str | None

FileImport = TypedDict("FileImport", {"from": str, "to": str, "statement": str})
ProjectReference = TypedDict("ProjectReference", {"from": str, "to": str, "type": str})

class PackageReference(TypedDict):
    project: str
    package: str
    version: str

class Imports(TypedDict):
    file_imports: list[FileImport]
    project_references: list[ProjectReference]
    package_references: list[PackageReference]

Call = TypedDict(
    "Call",
    {
        "from": str,
        "to": str,
        "confidence": float,
        "tier": Literal["A", "B", "C"],
        "reason": Literal["import-resolved", "impl-resolved", "same-file", "fuzzy-unique", "fuzzy-ambiguous"],
        "line": int,
    },
)

class Community(TypedDict):
    id: str
    label: str
    members: list[str]
    cohesion: float
    primary_language: str

Process = TypedDict(
    "Process",
    {
        "id": str,
        "entry": str,
        "terminal": str,
        "steps": list[str],
        "type": Literal["intra_community", "cross_community"],
        "total_confidence": float,
    },
)

class Document(TypedDict):
    version: str
    metadata: Metadata
    stats: Stats
    structure: Structure
    symbols: list[Symbol]
    imports: Imports
    calls: list[Call]
    communities: list[Community]
    processes: list[Process]

class Notes(TypedDict):
    unmatched_exclusions: list[str]
    cache_problems: list[str]
    cache_hits: int
    cache_unread: int

@final
class PyAnalysisConfig:
    """Python-visible analysis configuration."""

    # repo_path, output_path, verbose and quiet are carried for callers:
    # analyze() ignores them.
    repo_path: str
    output_path: str | None
    resolution: float
    max_processes: int
    max_depth: int
    max_branching: int
    min_steps: int
    verbose: bool
    quiet: bool
    max_file_size: int
    max_community_size: int
    # "louvain" or "leiden"; any other text raises ValueError.
    community_algorithm: str
    # Calls bound as the language binds them; False gives the name-matched document.
    precise: bool
    # Folder of the extraction cache (each file's extraction kept between runs); None: no cache.
    cache_dir: str | None
    # Size the cache's entries are held under; the least recently used are dropped.
    cache_max_bytes: int
    # The list settings accept any sequence of str (a single str is refused) and
    # read back as a new list.
    @property
    def languages(self) -> list[str] | None: ...
    @languages.setter
    def languages(self, value: Sequence[str] | None) -> None: ...
    @property
    def exclude_patterns(self) -> list[str]: ...
    @exclude_patterns.setter
    def exclude_patterns(self, value: Sequence[str]) -> None: ...
    @property
    def exclude_globs(self) -> list[str]: ...
    @exclude_globs.setter
    def exclude_globs(self, value: Sequence[str]) -> None: ...
    def __init__(
        self,
        repo_path: str = ...,
        output_path: str | None = None,
        languages: Sequence[str] | None = None,
        resolution: SupportsFloat | SupportsIndex = 1.0,
        max_processes: SupportsIndex = 75,
        max_depth: SupportsIndex = 10,
        max_branching: SupportsIndex = 4,
        min_steps: SupportsIndex = 2,
        exclude_patterns: Sequence[str] = ...,
        verbose: bool = False,
        quiet: bool = False,
        max_file_size: SupportsIndex = 1000000,
        max_community_size: SupportsIndex = 50,
        exclude_globs: Sequence[str] = ...,
        community_algorithm: str = 'louvain',
        precise: bool = False,
        cache_dir: str | None = None,
        cache_max_bytes: SupportsIndex = 536870912,
    ) -> None: ...

def analyze(
    path: str | bytes | PathLike[str] | PathLike[bytes],
    config: PyAnalysisConfig | None = None,
    progress: Callable[[str, str], object] | None = None,
    *,
    file_progress: Callable[[int, int, int], object] | None = None,
) -> Document:
    """Analyse a source code repository and return the result as a Python dict."""

def _analyze_json(
    path: str | bytes | PathLike[str] | PathLike[bytes],
    config: PyAnalysisConfig | None = None,
    progress: Callable[[str, str], object] | None = None,
    *,
    file_progress: Callable[[int, int, int], object] | None = None,
) -> str:
    """The same analysis as analyze(), returned as the document's compact JSON text."""

def _analyze_with_notes(
    path: str | bytes | PathLike[str] | PathLike[bytes],
    config: PyAnalysisConfig | None = None,
    progress: Callable[[str, str], object] | None = None,
    *,
    file_progress: Callable[[int, int, int], object] | None = None,
) -> tuple[Document, Notes]:
    """The same analysis as analyze(), returned as (document, notes): notes is a dict of what the run tells beside the document, {'unmatched_exclusions': [the exclude patterns that matched nothing], 'cache_problems': [what went wrong with the extraction cache], 'cache_hits': files whose records came from it, 'cache_unread': those of them not even read}."""

def version() -> str:
    """Return the Vantrell engine version."""
