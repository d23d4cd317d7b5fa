//go:build tools

// Pins the call graph tool the truth harness builds from this module.
package tools

import _ "golang.org/x/tools/cmd/callgraph"
