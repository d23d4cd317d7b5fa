"""Vantrell: static analysis of source-code repositories.

The engine lives in the extension module ``_vantrell_native``; this package
re-exports it and adds the command-line front end (``python -m vantrell``).
"""

from _vantrell_native import PyAnalysisConfig, analyze, version

__all__ = ["PyAnalysisConfig", "analyze", "version"]
__version__ = version()
