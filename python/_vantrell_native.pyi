"""Vantrell static analysis engine."""

from collections.abc import Callable, Sequence
from typing import Any, SupportsFloat, SupportsIndex, final

@final
class PyAnalysisConfig:
    """Python-visible analysis configuration."""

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
        community_algorithm: str = 'louvain',
    ) -> None: ...

def analyze(
    path: str,
    config: PyAnalysisConfig | None = None,
    progress: Callable[[str, str], object] | None = None,
    *,
    file_progress: Callable[[int, int, int], object] | None = None,
) -> dict[str, Any]:
    """Analyse a source code repository and return the result as a Python dict."""

def _analyze_json(
    path: str,
    config: PyAnalysisConfig | None = None,
    progress: Callable[[str, str], object] | None = None,
    *,
    file_progress: Callable[[int, int, int], object] | None = None,
) -> str:
    """The same analysis as analyze(), returned as the document's compact JSON text."""

def version() -> str:
    """Return the Vantrell engine version."""
