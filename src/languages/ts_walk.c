#include "ts_walk.h"

#include <string.h>

#include "language.h"
#include "length.h"
#include "subtree.h"
#include "tree.h"

/* The walk reads the core's private layout (subtrees, lengths, alias
 * sequences), which any release may change: it builds only against the core it
 * was written for, and the sizes it copies are checked. */
#if !defined(VANTRELL_TS_CORE_VERSION_MAJOR) || VANTRELL_TS_CORE_VERSION_MAJOR != 0 || \
    VANTRELL_TS_CORE_VERSION_MINOR != 22 || VANTRELL_TS_CORE_VERSION_PATCH != 4
#error "ts_walk.c reads tree-sitter 0.22.4's internal layout: check it against the new core and update the version here"
#endif
_Static_assert(sizeof(Subtree) == sizeof(((VtChildFrame *)0)->parent), "a frame keeps a Subtree by value");
_Static_assert(_Alignof(Subtree) <= _Alignof(uint64_t), "a frame's copy of a Subtree is aligned for it");
_Static_assert(sizeof(Length) == sizeof(uint32_t) + sizeof(TSPoint), "a Length is a byte offset and a point");
_Static_assert(sizeof(TSPoint) == 2 * sizeof(uint32_t), "a point is a row and a column");

static Subtree frame_parent(const VtChildFrame *frame) {
    Subtree s;
    memcpy(&s, &frame->parent, sizeof s);
    return s;
}

void vt_frame_init(VtChildFrame *frame, TSNode node, uint32_t depth) {
    const Subtree subtree = *(const Subtree *)node.id;
    memset(frame, 0, sizeof *frame);
    frame->tree = node.tree;
    frame->depth = depth;
    if (ts_subtree_child_count(subtree) == 0) return;  /* leaves: frame->parent stays empty */
    memcpy(&frame->parent, &subtree, sizeof subtree);
    frame->alias_sequence = ts_language_alias_sequence(node.tree->language, subtree.ptr->production_id);
    frame->byte = ts_node_start_byte(node);
    const TSPoint start = ts_node_start_point(node);
    frame->row = start.row;
    frame->column = start.column;
}

/* Moves the frame past its next child, which must exist: the child's subtree,
 * with its alias and where it starts. */
static inline const Subtree *step(VtChildFrame *frame, const Subtree *children, TSSymbol *alias, Length *start) {
    const Subtree *subtree = &children[frame->child_index];
    *alias = 0;
    if (!ts_subtree_extra(*subtree)) {
        if (frame->alias_sequence) *alias = frame->alias_sequence[frame->structural_child_index];
        frame->structural_child_index++;
    }
    Length position = {frame->byte, {frame->row, frame->column}};
    if (frame->child_index > 0) position = length_add(position, ts_subtree_padding(*subtree));
    *start = position;
    position = length_add(position, ts_subtree_size(*subtree));
    frame->byte = position.bytes;
    frame->row = position.extent.row;
    frame->column = position.extent.column;
    frame->child_index++;
    return subtree;
}

/* A child that is not shown and has a single child of its own stands only for
 * that child, which starts where it does: the walk steps into it directly
 * instead of opening a frame to look through the wrapper (chains of hidden
 * wrappers, such as an expression's supertypes, are most of what a walk would
 * otherwise look through). */
static inline const Subtree *unwrap(const TSTree *tree, const Subtree *subtree, TSSymbol *alias) {
    while (*alias == 0 && !ts_subtree_visible(*subtree) && ts_subtree_child_count(*subtree) == 1) {
        const Subtree *only = &ts_subtree_children(*subtree)[0];
        TSSymbol only_alias = 0;
        if (!ts_subtree_extra(*only)) {
            const TSSymbol *sequence = ts_language_alias_sequence(tree->language, subtree->ptr->production_id);
            if (sequence) only_alias = sequence[0];
        }
        subtree = only;
        *alias = only_alias;
    }
    return subtree;
}

bool vt_frame_next(VtChildFrame *frame, TSNode *child, bool *visible, bool *look_through, bool *has_children) {
    const Subtree parent = frame_parent(frame);
    if (!parent.ptr || frame->child_index == parent.ptr->child_count) return false;
    TSSymbol alias;
    Length start;
    const Subtree *subtree = unwrap(frame->tree, step(frame, ts_subtree_children(parent), &alias, &start), &alias);
    *child = ts_node_new(frame->tree, subtree, start, alias);
    *visible = ts_subtree_visible(*subtree) || alias != 0;
    /* Children the public API shows, directly or through hidden ones. */
    *has_children = ts_subtree_visible_child_count(*subtree) > 0;
    *look_through = !*visible && *has_children;
    return true;
}

bool vt_frame_next_inner(VtChildFrame *frame, TSNode *child, bool *visible) {
    const Subtree parent = frame_parent(frame);
    if (!parent.ptr) return false;
    const Subtree *children = ts_subtree_children(parent);
    while (frame->child_index < parent.ptr->child_count) {
        TSSymbol alias;
        Length start;
        const Subtree *subtree = step(frame, children, &alias, &start);
        if (ts_subtree_visible_child_count(*subtree) > 0) {
            subtree = unwrap(frame->tree, subtree, &alias);
            if (ts_subtree_visible_child_count(*subtree) == 0) continue;
            *child = ts_node_new(frame->tree, subtree, start, alias);
            *visible = ts_subtree_visible(*subtree) || alias != 0;
            return true;
        }
    }
    return false;
}
