#ifndef VANTRELL_TS_WALK_H
#define VANTRELL_TS_WALK_H
/* One step of a walk over a syntax tree's children, written against
 * tree-sitter's internal layout: a tree cursor recomputes its parent's child
 * iterator on every sibling step, which made walking the tree cost a fifth of
 * parsing it. These steps visit exactly the nodes the public API shows (hidden
 * nodes are looked through, aliases applied), in the same order. */

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The children of one node being iterated. */
typedef struct {
    uint64_t parent;            /* the parent's subtree, as tree-sitter stores it */
    const TSTree *tree;
    const TSSymbol *alias_sequence;
    uint32_t byte;              /* start of the next child's padding */
    uint32_t row;
    uint32_t column;
    uint32_t child_index;
    uint32_t structural_child_index;
    uint32_t depth;             /* depth of the visible nodes found in this frame */
} VtChildFrame;

/* Starts iterating the children of `node`; its visible ones get `depth`. */
void vt_frame_init(VtChildFrame *frame, TSNode node, uint32_t depth);

/* The next child of the frame, or false when there is none. `visible` tells
 * whether the public API shows it; a child that is not shown but has visible
 * children of its own (`look_through`) stands in for them. `has_children`
 * tells whether the public API shows any children of it. */
bool vt_frame_next(VtChildFrame *frame, TSNode *child, bool *visible, bool *look_through, bool *has_children);

/* vt_frame_next for a walk that wants only nodes with children: passes over
 * every child without visible children of its own (the leaves, about half of a
 * tree) without making a node of it, and returns the next one that has some,
 * with whether the public API shows it (if not, it stands in for its children). */
bool vt_frame_next_inner(VtChildFrame *frame, TSNode *child, bool *visible);

#ifdef __cplusplus
}
#endif

#endif
