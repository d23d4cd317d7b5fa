"""The generated VB.NET grammar offers exactly the node kinds, fields and tokens
that the VB.NET support and its extractors are written against."""

import json
import pathlib

import pytest

SRC = pathlib.Path(__file__).resolve().parents[2] / "grammars" / "vbnet" / "src"

NAMED_KINDS = """
modifier primitive_type relational_operator preprocessor_directive boolean_literal integer_literal
floating_point_literal character_literal date_literal identifier comment
source_file option_statements imports_statement namespace_name type_declaration namespace_block class_block
module_block structure_block interface_block enum_block enum_member delegate_declaration inherits_clause
implements_clause type_parameters type_parameter type_constraint attribute_block attribute modifiers
const_declaration field_declaration variable_declarator array_rank_specifier as_clause type generic_type
array_type type_argument_list method_declaration constructor_declaration property_declaration get_accessor
set_accessor event_declaration add_handler_block remove_handler_block raise_event_block parameter_list parameter
statement empty_statement label_statement dim_statement compound_assignment_statement assignment_statement
left_hand_side call_statement if_statement elseif_clause else_clause select_case_statement case_block
case_else_block case_clause while_statement do_statement for_statement for_each_statement try_statement
catch_block finally_block with_statement using_statement sync_lock_statement return_statement exit_statement
continue_statement throw_statement goto_statement redim_statement re_dim_clause
expression array_literal parenthesized_expression lambda_expression lambda_parameter invocation argument_list
argument member_access element_access new_expression with_initializer member_initializer object_initializers
object_initializer unary_expression binary_expression ternary_expression literal string_literal
interpolated_string_literal interpolation
blank_line
""".split()

FIELDS_BY_KIND = {
    "imports_statement": "namespace",
    "namespace_block": "name",
    "class_block": "name modifiers inherits implements",
    "structure_block": "name modifiers implements",
    "interface_block": "name modifiers inherits",
    "module_block": "name modifiers",
    "enum_block": "name modifiers",
    "enum_member": "name value",
    "delegate_declaration": "name modifiers parameters return_type",
    "method_declaration": "name modifiers attributes parameters return_type",
    "constructor_declaration": "modifiers attributes parameters",
    "property_declaration": "name modifiers attributes parameters initializer",
    "event_declaration": "name modifiers attributes",
    "field_declaration": "modifiers attributes",
    "const_declaration": "name value modifiers attributes",
    "get_accessor": "modifiers",
    "add_handler_block": "modifiers",
    "remove_handler_block": "modifiers",
    "raise_event_block": "modifiers",
    "set_accessor": "modifiers parameters",
    "parameter": "name default_value",
    "variable_declarator": "name initializer",
    "dim_statement": "name initializer",
    "as_clause": "type",
    "new_expression": "type",
    "type_parameter": "name constraint",
    "attribute": "name target",
    "argument": "name",
    "lambda_parameter": "name",
    "invocation": "target arguments",
    "member_access": "object member",
    "element_access": "object index",
    "member_initializer": "member value",
    "assignment_statement": "left right",
    "compound_assignment_statement": "left operator right",
    "binary_expression": "left operator right",
    "unary_expression": "operator operand",
    "ternary_expression": "condition true_branch false_branch",
    "if_statement": "condition then_branch else_branch",
    "elseif_clause": "condition",
    "while_statement": "condition",
    "select_case_statement": "selector",
    "for_statement": "variable start end step",
    "for_each_statement": "variable collection",
    "catch_block": "exception type filter",
    "using_statement": "resource value",
    "sync_lock_statement": "lock",
    "with_statement": "target",
    "goto_statement": "label",
    "label_statement": "label",
    "redim_statement": "array",
    "re_dim_clause": "upper_bound",
}

ANONYMOUS_TOKENS = [
    ".", "=", "<", ">", ":", "(", ",", ")", "{", "}", "+", "-", "*", "/", "\\", "^", "<<", ">>", "<>", "<=",
    ">=", "+=", "-=", "*=", "/=", "\\=", "^=", "&=", "<<=", ">>=", '"', '$"',
]

HIDDEN_RULES = ["_newline", "_line_continuation", "_member_declaration", "_terminator"]


@pytest.fixture(scope="module")
def node_types():
    return json.loads((SRC / "node-types.json").read_text(encoding="utf-8"))


@pytest.fixture(scope="module")
def grammar():
    return json.loads((SRC / "grammar.json").read_text(encoding="utf-8"))


def test_named_kinds_are_exactly_the_vocabulary(node_types):
    assert len(NAMED_KINDS) == 107
    assert {entry["type"] for entry in node_types if entry["named"]} == set(NAMED_KINDS)


def test_fields_sit_on_their_kinds(node_types):
    fields = {entry["type"]: set(entry.get("fields", {})) for entry in node_types if entry["named"]}
    for kind, expected in FIELDS_BY_KIND.items():
        assert set(expected.split()) <= fields[kind], kind
    every_field = set().union(*fields.values())
    assert len(every_field) == 40
    assert every_field == set(" ".join(FIELDS_BY_KIND.values()).split())


def test_visible_anonymous_tokens_are_punctuation_only(node_types):
    # Keywords are hidden tokens: a keyword never shows up as a node.
    assert {entry["type"] for entry in node_types if not entry["named"]} == set(ANONYMOUS_TOKENS)


def test_lexing_has_no_scanner_and_no_keyword_extraction(grammar):
    assert grammar["name"] == "vbnet"
    assert not grammar.get("externals")
    assert grammar.get("word") is None
    for rule in HIDDEN_RULES:
        assert rule in grammar["rules"], rule
    assert grammar["rules"]["source_file"] == next(iter(grammar["rules"].values()))


def test_parser_is_language_abi_14():
    parser_c = (SRC / "parser.c").read_text(encoding="utf-8")
    assert "#define LANGUAGE_VERSION 14\n" in parser_c
