#!/usr/bin/env bash
# Tooling of the VB.NET grammar. The tree-sitter CLI is built once from the
# crate registry into build/tools of this checkout and reused from there; its
# configuration and compiled grammars stay under build/tools too.
#
#   grammars/vbnet/tools.sh cli             install the CLI if missing and print its path
#   grammars/vbnet/tools.sh generate        regenerate src/ from grammar.js
#   grammars/vbnet/tools.sh check           corpus tests, regeneration check, example files
#   grammars/vbnet/tools.sh parse FILE...   print the syntax trees of files
set -euo pipefail

GRAMMAR_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$GRAMMAR_DIR/../.." && pwd)"
CLI_VERSION="0.24.7"
ABI_VERSION="14"
TOOLS="$ROOT/build/tools"
CLI="$TOOLS/bin/tree-sitter"
# What generate writes; all of it is committed.
GENERATED=(src/parser.c src/grammar.json src/node-types.json src/tree_sitter)

export TREE_SITTER_DIR="$TOOLS/tree-sitter-config"
export TREE_SITTER_LIBDIR="$TOOLS/tree-sitter-lib"

log() { printf '==> %s\n' "$*" >&2; }
die() { printf 'grammars/vbnet/tools.sh: %s\n' "$*" >&2; exit 1; }

ensure_cli() {
    if [ -x "$CLI" ] && [ "$("$CLI" --version 2>/dev/null | awk '{ print $2 }')" = "$CLI_VERSION" ]; then
        return 0
    fi
    local cargo
    cargo="$(command -v cargo || true)"
    [ -z "$cargo" ] && [ -x "$HOME/.cargo/bin/cargo" ] && cargo="$HOME/.cargo/bin/cargo"
    [ -n "$cargo" ] || die "cargo is needed to build tree-sitter-cli $CLI_VERSION"
    log "building tree-sitter-cli $CLI_VERSION into $TOOLS (once; takes minutes)"
    "$cargo" install tree-sitter-cli --version "$CLI_VERSION" --locked --root "$TOOLS" >&2
    mkdir -p "$TREE_SITTER_DIR" "$TREE_SITTER_LIBDIR"
}

ensure_config() {
    mkdir -p "$TREE_SITTER_DIR" "$TREE_SITTER_LIBDIR"
    printf '{"parser-directories": ["%s"]}\n' "$ROOT/grammars" > "$TREE_SITTER_DIR/config.json"
}

generate_in() {
    (cd "$1" && "$CLI" generate --abi "$ABI_VERSION" >&2)
}

cmd_generate() {
    ensure_cli
    generate_in "$GRAMMAR_DIR"
}

# The committed sources must be exactly what grammar.js generates.
check_regeneration() {
    local tmp status=0
    tmp="$(mktemp -d)"
    cp "$GRAMMAR_DIR/grammar.js" "$GRAMMAR_DIR/tree-sitter.json" "$tmp/"
    generate_in "$tmp"
    local path
    for path in "${GENERATED[@]}"; do
        if ! diff -r -q "$GRAMMAR_DIR/$path" "$tmp/$path" >/dev/null 2>&1; then
            printf 'stale generated file: grammars/vbnet/%s (run ./dev grammar)\n' "$path" >&2
            status=1
        fi
    done
    rm -rf "$tmp"
    return "$status"
}

cmd_check() {
    ensure_cli
    ensure_config
    local status=0
    log "VB.NET grammar: regenerating into a scratch directory"
    check_regeneration || status=1
    log "VB.NET grammar: corpus tests"
    (cd "$GRAMMAR_DIR" && "$CLI" test) || status=1
    log "VB.NET grammar: example files parse without errors"
    (cd "$GRAMMAR_DIR" && "$CLI" parse --quiet --stat test/examples/*.vb) || status=1
    return "$status"
}

cmd_parse() {
    ensure_cli
    ensure_config
    local files=() f
    for f in "$@"; do
        case "$f" in /*) files+=("$f") ;; *) files+=("$PWD/$f") ;; esac
    done
    (cd "$GRAMMAR_DIR" && "$CLI" parse "${files[@]}")
}

case "${1:-}" in
    cli) ensure_cli; printf '%s\n' "$CLI" ;;
    generate) cmd_generate ;;
    check) cmd_check ;;
    parse) shift; cmd_parse "$@" ;;
    *)
        echo "usage: grammars/vbnet/tools.sh cli | generate | check | parse FILE..." >&2
        exit 2
        ;;
esac
