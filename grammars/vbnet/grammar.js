/**
 * A tree-sitter grammar for Visual Basic .NET.
 *
 * Lexing works without an external scanner and without keyword extraction:
 * every keyword is a case-insensitive pattern of its own, so the lexer only
 * considers the keywords a parse state allows, the longest match wins, and on
 * equal length the token defined first wins. Keywords are defined before
 * `identifier`, and `identifier` before the comment tokens, which gives
 * keyword > identifier > comment. `identifier` and the comment rules must
 * therefore stay the last rules of the grammar.
 *
 * Line ends are significant: statements end at `_terminator` (a line end or a
 * colon), and a line end where a new line of a block may start is a
 * `blank_line`. Implicit line continuation is accepted after opening brackets,
 * commas, binary and assignment operators and attribute blocks, and before
 * closing brackets.
 */

/* eslint-disable arrow-parens, camelcase */

const PREC = {
  lambda: -1,
  xor: 1,
  or: 2,
  and: 3,
  not: 4,
  compare: 5,
  shift: 6,
  concat: 7,
  additive: 8,
  modulo: 9,
  int_divide: 10,
  multiplicative: 11,
  unary: 12,
  exponent: 13,
  await: 14,
  postfix: 15,
  invocation: 16,
};

// The access and other modifiers, written as one `modifier` token.
// MustOverride is a token of its own (shown as `modifier` too): a method that
// carries it has no body, and the parser needs to know that before the body.
const MODIFIERS = [
  'async', 'default', 'friend', 'iterator', 'mustinherit', 'narrowing',
  'notinheritable', 'notoverridable', 'overloads', 'overridable', 'overrides',
  'partial', 'private', 'protected', 'public', 'readonly', 'shadows', 'shared',
  'static', 'widening', 'withevents', 'writeonly',
];

const PRIMITIVE_TYPES = [
  'boolean', 'byte', 'char', 'date', 'decimal', 'double', 'integer', 'long',
  'object', 'short', 'single', 'string',
];

/** A keyword: its letters in any case. */
const kw = (word) => new RegExp(word, 'i');

/** One of several words in any case. */
const anyWord = (words) => new RegExp(`(${words.join('|')})`, 'i');

module.exports = grammar({
  name: 'vbnet',

  extras: $ => [
    /[ \t\f\u00A0\uFEFF]+/,
    $._line_continuation,
    $.comment,
    $.preprocessor_directive,
  ],

  conflicts: $ => [
    // An auto-implemented property ends with its first line; a property with
    // accessors goes on. Only the next lines tell.
    [$.property_declaration],
  ],

  rules: {
    source_file: $ => seq(
      repeat($._file_line),
      // The last line of a file need not end with a line end.
      optional(choice($._file_item, $.comment)),
    ),

    _file_line: $ => choice(
      seq($._file_item, $._terminator),
      $._blank_line,
      $._comment_line,
    ),

    _file_item: $ => choice(
      $.option_statements,
      $.imports_statement,
      alias($._global_attribute_block, $.attribute_block),
      $.namespace_block,
      $.type_declaration,
    ),

    _newline: _ => /\r?\n/,

    _terminator: $ => choice($._newline, ':'),

    // Line ends inside brackets and after operators: implicit continuation.
    _newlines: $ => repeat1($._newline),

    _blank_line: $ => alias($._newline, $.blank_line),

    _comment_line: $ => seq(
      choice($.comment, alias($._rem_comment, $.comment)),
      $._newline,
    ),

    // ---------------------------------------------------------------- files

    option_statements: $ => seq(
      kw('option'),
      choice(
        seq(kw('explicit'), optional(choice(kw('on'), kw('off')))),
        seq(kw('strict'), optional(choice(kw('on'), kw('off')))),
        seq(kw('infer'), optional(choice(kw('on'), kw('off')))),
        seq(kw('compare'), choice(kw('binary'), kw('text'))),
      ),
    ),

    imports_statement: $ => seq(
      kw('imports'),
      commaSep1($, $._imports_clause),
    ),

    _imports_clause: $ => choice(
      $._imported_name,
      seq($.identifier, '=', $._imported_name),
    ),

    _imported_name: $ => seq(
      field('namespace', $.namespace_name),
      optional($.type_argument_list),
    ),

    namespace_name: $ => seq($.identifier, repeat(seq('.', $.identifier))),

    namespace_block: $ => seq(
      kw('namespace'),
      field('name', $.namespace_name),
      $._terminator,
      lines($, choice($.namespace_block, $.type_declaration)),
      kw('end'), kw('namespace'),
    ),

    type_declaration: $ => choice(
      $.class_block,
      $.module_block,
      $.structure_block,
      $.interface_block,
      $.enum_block,
      $.delegate_declaration,
    ),

    // ---------------------------------------------------------- attributes

    attribute_block: $ => seq(
      '<',
      commaSep1($, $.attribute),
      optional($._newlines),
      '>',
    ),

    _global_attribute_block: $ => seq(
      '<',
      commaSep1($, alias($._global_attribute, $.attribute)),
      optional($._newlines),
      '>',
    ),

    attribute: $ => seq(
      field('name', $._attribute_name),
      optional($.argument_list),
    ),

    _global_attribute: $ => seq(
      field('target', choice($.identifier, alias(kw('module'), $.identifier))),
      ':',
      field('name', $._attribute_name),
      optional($.argument_list),
    ),

    _attribute_name: $ => choice(
      $.identifier,
      alias($._dotted_name, $.namespace_name),
    ),

    _dotted_name: $ => seq($.identifier, repeat1(seq('.', $.identifier))),

    // Attribute blocks before a declaration, each possibly on a line of its own.
    _attributes: $ => repeat1(seq($.attribute_block, optional($._newlines))),

    // ----------------------------------------------------------- modifiers

    modifiers: $ => seq(
      choice($.modifier, $._must_override),
      optional($._any_modifiers),
    ),

    _any_modifiers: $ => seq(
      choice($.modifier, $._must_override),
      optional($._any_modifiers),
    ),

    // Modifiers of a method with a body.
    _body_modifiers: $ => seq($.modifier, optional($._body_modifiers)),

    // Modifiers of a method without a body: they include MustOverride.
    _abstract_modifiers: $ => choice(
      seq($.modifier, $._abstract_modifiers),
      seq($._must_override, optional($._any_modifiers)),
    ),

    _must_override: $ => alias(kw('mustoverride'), $.modifier),

    // ------------------------------------------------------- type blocks

    class_block: $ => typeBlock($, 'class', optional($.type_parameters), choice(
      field('inherits', $.inherits_clause),
      field('implements', $.implements_clause),
      $._member_declaration,
    )),

    module_block: $ => typeBlock($, 'module', blank(), $._member_declaration),

    structure_block: $ => typeBlock($, 'structure', optional($.type_parameters), choice(
      field('implements', $.implements_clause),
      $._member_declaration,
    )),

    interface_block: $ => typeBlock($, 'interface', optional($.type_parameters), choice(
      field('inherits', $.inherits_clause),
      $._interface_member,
    )),

    enum_block: $ => typeBlock($, 'enum', optional(seq(kw('as'), $._type)), $.enum_member),

    enum_member: $ => seq(
      optional($._attributes),
      field('name', $.identifier),
      optional(seq('=', optional($._newlines), field('value', $._expression))),
    ),

    delegate_declaration: $ => seq(
      optional($._attributes),
      optional(field('modifiers', $.modifiers)),
      kw('delegate'),
      choice(
        seq(kw('sub'), $._delegate_signature),
        seq(kw('function'), $._delegate_signature,
          optional(field('return_type', $.as_clause))),
      ),
    ),

    _delegate_signature: $ => seq(
      field('name', $.identifier),
      optional($.type_parameters),
      optional(field('parameters', $.parameter_list)),
    ),

    inherits_clause: $ => seq(kw('inherits'), commaSep1($, $._type)),

    implements_clause: $ => seq(kw('implements'), commaSep1($, $._type)),

    type_parameters: $ => seq(
      '(', kw('of'),
      commaSep1($, $.type_parameter),
      ')',
    ),

    type_parameter: $ => seq(
      optional(choice(kw('in'), kw('out'))),
      field('name', $.identifier),
      optional(seq(
        kw('as'),
        choice(
          field('constraint', $.type_constraint),
          seq('{', commaSep1($, field('constraint', $.type_constraint)), '}'),
        ),
      )),
    ),

    type_constraint: $ => choice(
      $._type,
      kw('new'),
      kw('class'),
      kw('structure'),
    ),

    // -------------------------------------------------------------- members

    _member_declaration: $ => choice(
      $.type_declaration,
      $.method_declaration,
      alias($._abstract_method, $.method_declaration),
      alias($._operator_declaration, $.method_declaration),
      alias($._external_method, $.method_declaration),
      $.constructor_declaration,
      $.property_declaration,
      $.event_declaration,
      $.field_declaration,
      $.const_declaration,
    ),

    method_declaration: $ => choice(
      seq(
        methodStart($),
        kw('sub'),
        $._method_signature,
        optional($._handles_or_implements),
        $._terminator,
        repeat($._statement_line),
        kw('end'), kw('sub'),
      ),
      seq(
        methodStart($),
        kw('function'),
        $._method_signature,
        optional(field('return_type', $.as_clause)),
        optional($._handles_or_implements),
        $._terminator,
        repeat($._statement_line),
        kw('end'), kw('function'),
      ),
    ),

    _method_signature: $ => seq(
      field('name', $.identifier),
      optional($.type_parameters),
      optional(field('parameters', $.parameter_list)),
    ),

    _handles_or_implements: $ => choice(
      seq(kw('handles'), commaSep1($, $._event_reference)),
      $.implements_clause,
    ),

    _event_reference: $ => choice($.identifier, $.member_access),

    // MustOverride methods end with their signature.
    _abstract_method: $ => seq(
      optional(field('attributes', $._attributes)),
      field('modifiers', alias($._abstract_modifiers, $.modifiers)),
      choice(
        seq(kw('sub'), $._method_signature),
        seq(kw('function'), $._method_signature,
          optional(field('return_type', $.as_clause))),
      ),
      optional($._handles_or_implements),
    ),

    _interface_member: $ => choice(
      $.type_declaration,
      alias($._interface_method, $.method_declaration),
      alias($._interface_property, $.property_declaration),
      $.event_declaration,
    ),

    _interface_method: $ => seq(
      optional(field('attributes', $._attributes)),
      optional(field('modifiers', $.modifiers)),
      choice(
        seq(kw('sub'), $._method_signature),
        seq(kw('function'), $._method_signature,
          optional(field('return_type', $.as_clause))),
      ),
    ),

    _operator_declaration: $ => seq(
      optional(field('attributes', $._attributes)),
      optional(field('modifiers', $.modifiers)),
      kw('operator'),
      field('name', $._overloadable_operator),
      field('parameters', $.parameter_list),
      optional(field('return_type', $.as_clause)),
      $._terminator,
      repeat($._statement_line),
      kw('end'), kw('operator'),
    ),

    _overloadable_operator: $ => choice(
      '+', '-', '*', '/', '\\', '^', $._ampersand, '<<', '>>',
      '=', '<>', '<', '>', '<=', '>=',
      kw('mod'), kw('like'), kw('and'), kw('or'), kw('xor'), kw('not'),
      $.identifier,
    ),

    // Declare Function Beep Lib "kernel32" (...) As Integer
    _external_method: $ => seq(
      optional(field('attributes', $._attributes)),
      optional(field('modifiers', $.modifiers)),
      kw('declare'),
      optional(choice(kw('ansi'), kw('unicode'), kw('auto'))),
      choice(
        seq(kw('sub'), $._external_signature),
        seq(kw('function'), $._external_signature,
          optional(field('return_type', $.as_clause))),
      ),
    ),

    _external_signature: $ => seq(
      field('name', $.identifier),
      kw('lib'), $.string_literal,
      optional(seq(kw('alias'), $.string_literal)),
      optional(field('parameters', $.parameter_list)),
    ),

    constructor_declaration: $ => seq(
      methodStart($),
      kw('sub'), kw('new'),
      optional(field('parameters', $.parameter_list)),
      $._terminator,
      repeat($._statement_line),
      kw('end'), kw('sub'),
    ),

    property_declaration: $ => seq(
      $._property_header,
      optional(seq(
        $._terminator,
        lines($, choice($.get_accessor, $.set_accessor)),
        kw('end'), kw('property'),
      )),
    ),

    _property_header: $ => seq(
      optional(field('attributes', $._attributes)),
      optional(field('modifiers', $.modifiers)),
      kw('property'),
      field('name', $.identifier),
      optional(field('parameters', $.parameter_list)),
      optional($.as_clause),
      optional(seq('=', optional($._newlines), field('initializer', $._expression))),
      optional($.implements_clause),
    ),

    _interface_property: $ => seq(
      optional(field('attributes', $._attributes)),
      optional(field('modifiers', $.modifiers)),
      kw('property'),
      field('name', $.identifier),
      optional(field('parameters', $.parameter_list)),
      optional($.as_clause),
    ),

    get_accessor: $ => seq(
      optional($._attributes),
      optional(field('modifiers', $.modifiers)),
      kw('get'),
      $._terminator,
      repeat($._statement_line),
      kw('end'), kw('get'),
    ),

    set_accessor: $ => seq(
      optional($._attributes),
      optional(field('modifiers', $.modifiers)),
      kw('set'),
      optional(field('parameters', $.parameter_list)),
      $._terminator,
      repeat($._statement_line),
      kw('end'), kw('set'),
    ),

    event_declaration: $ => choice(
      seq(
        optional(field('attributes', $._attributes)),
        optional(field('modifiers', $.modifiers)),
        kw('event'),
        field('name', $.identifier),
        choice(optional($.parameter_list), $.as_clause),
        optional($.implements_clause),
      ),
      seq(
        optional(field('attributes', $._attributes)),
        optional(field('modifiers', $.modifiers)),
        kw('custom'), kw('event'),
        field('name', $.identifier),
        $.as_clause,
        optional($.implements_clause),
        $._terminator,
        lines($, choice($.add_handler_block, $.remove_handler_block, $.raise_event_block)),
        kw('end'), kw('event'),
      ),
    ),

    add_handler_block: $ => eventAccessor($, kw('addhandler')),
    remove_handler_block: $ => eventAccessor($, token(prec(1, kw('removehandler')))),
    raise_event_block: $ => eventAccessor($, kw('raiseevent')),

    field_declaration: $ => seq(
      optional(field('attributes', $._attributes)),
      choice(
        seq(field('modifiers', $.modifiers), optional(kw('dim'))),
        kw('dim'),
      ),
      commaSep1($, $.variable_declarator),
    ),

    const_declaration: $ => seq(
      optional(field('attributes', $._attributes)),
      optional(field('modifiers', $.modifiers)),
      kw('const'),
      commaSep1($, seq(
        field('name', $.identifier),
        optional($.as_clause),
        '=', optional($._newlines),
        field('value', $._expression),
      )),
    ),

    variable_declarator: $ => seq(
      field('name', $.identifier),
      optional($._question),
      optional($.array_rank_specifier),
      optional($.as_clause),
      optional(seq('=', optional($._newlines), field('initializer', $._expression))),
    ),

    array_rank_specifier: $ => seq(
      '(',
      optional(choice(
        repeat1(','),
        commaSep1($, $._expression),
      )),
      ')',
    ),

    as_clause: $ => seq(
      kw('as'),
      choice(
        seq(optional($._attributes), field('type', $._type)),
        $.new_expression,
      ),
    ),

    // ---------------------------------------------------------------- types

    _type: $ => choice(
      $._non_array_type,
      $.array_type,
    ),

    _non_array_type: $ => seq(
      choice($.primitive_type, $.type, $.generic_type),
      optional($._question),
    ),

    // A (possibly qualified) type name.
    type: $ => prec.right(seq($.identifier, repeat(seq('.', $.identifier)))),

    generic_type: $ => prec.right(seq(
      $.type,
      $.type_argument_list,
      optional(seq('.', $.type)),
    )),

    array_type: $ => seq(
      choice($.primitive_type, $.type, $.generic_type),
      optional($._question),
      repeat1($.array_rank_specifier),
    ),

    type_argument_list: $ => seq(
      '(', kw('of'),
      commaSep1($, $._type),
      ')',
    ),

    parameter_list: $ => bracketed($, '(', $.parameter, ')'),

    parameter: $ => seq(
      optional($._attributes),
      repeat(choice(kw('byval'), kw('byref'), kw('optional'), kw('paramarray'))),
      field('name', $.identifier),
      optional($._question),
      optional($.array_rank_specifier),
      optional($.as_clause),
      optional(seq('=', optional($._newlines), field('default_value', $._expression))),
    ),

    // ----------------------------------------------------------- statements

    _statement_line: $ => choice(
      seq($.statement, $._terminator),
      prec.right(seq($.label_statement, optional($._newline))),
      $.empty_statement,
      $._blank_line,
      $._comment_line,
    ),

    statement: $ => choice(
      $.dim_statement,
      $.const_declaration,
      $.assignment_statement,
      $.compound_assignment_statement,
      $.call_statement,
      $.if_statement,
      $.select_case_statement,
      $.while_statement,
      $.do_statement,
      $.for_statement,
      $.for_each_statement,
      $.try_statement,
      $.with_statement,
      $.using_statement,
      $.sync_lock_statement,
      $.return_statement,
      $.exit_statement,
      $.continue_statement,
      $.throw_statement,
      $.goto_statement,
      $.redim_statement,
    ),

    empty_statement: _ => ':',

    label_statement: $ => prec(1, seq(
      field('label', choice($.identifier, $.integer_literal)),
      ':',
    )),

    dim_statement: $ => prec.right(seq(
      choice(
        kw('dim'),
        seq(alias(kw('static'), $.modifier), optional(kw('dim'))),
      ),
      commaSep1($, seq(
        field('name', $.identifier),
        optional($._question),
        optional($.array_rank_specifier),
        optional($.as_clause),
        optional(seq('=', optional($._newlines), field('initializer', $._expression))),
      )),
    )),

    assignment_statement: $ => seq(
      field('left', $.left_hand_side),
      '=',
      optional($._newlines),
      field('right', $._expression),
    ),

    compound_assignment_statement: $ => seq(
      field('left', $.left_hand_side),
      field('operator', choice('+=', '-=', '*=', '/=', '\\=', '^=', '&=', '<<=', '>>=')),
      optional($._newlines),
      field('right', $._expression),
    ),

    // Preferred where a single-line Sub lambda's statement could also end
    // before `=` (Sub(x) total = x).
    left_hand_side: $ => prec(1, choice(
      $.identifier,
      $.member_access,
      $.element_access,
    )),

    // The last argument list of an assignment target indexes, it does not call.
    element_access: $ => seq(
      field('object', $._primary),
      field('index', $.argument_list),
    ),

    call_statement: $ => choice(
      seq(kw('call'), $._expression),
      seq(kw('raiseevent'), choice($.identifier, $.invocation)),
      seq(
        choice(kw('addhandler'), token(prec(1, kw('removehandler')))),
        $._expression, ',', optional($._newlines), $._expression,
      ),
      $.unary_expression,
      $.identifier,
      $.member_access,
      $.invocation,
    ),

    if_statement: $ => choice(
      // Block form.
      seq(
        kw('if'),
        field('condition', $._expression),
        optional(kw('then')),
        $._newline,
        repeat(field('then_branch', $._statement_line)),
        repeat($.elseif_clause),
        optional(field('else_branch', $.else_clause)),
        kw('end'), kw('if'),
      ),
      // Single-line form: everything up to the line end.
      prec.right(seq(
        kw('if'),
        field('condition', $._expression),
        kw('then'),
        field('then_branch', $._inline_statements),
        optional(field('else_branch', alias($._inline_else, $.else_clause))),
      )),
    ),

    _inline_statements: $ => prec.right(seq(
      $.statement,
      repeat(seq(':', $.statement)),
    )),

    _inline_else: $ => prec.right(seq(kw('else'), $._inline_statements)),

    elseif_clause: $ => seq(
      choice(kw('elseif'), seq(kw('else'), kw('if'))),
      field('condition', $._expression),
      optional(kw('then')),
      $._newline,
      repeat($._statement_line),
    ),

    else_clause: $ => seq(
      kw('else'),
      $._terminator,
      repeat($._statement_line),
    ),

    select_case_statement: $ => seq(
      kw('select'), optional(kw('case')),
      field('selector', $._expression),
      $._terminator,
      repeat(choice($._blank_line, $._comment_line)),
      repeat($.case_block),
      optional($.case_else_block),
      kw('end'), kw('select'),
    ),

    case_block: $ => seq(
      kw('case'),
      commaSep1($, $.case_clause),
      $._terminator,
      repeat($._statement_line),
    ),

    case_else_block: $ => seq(
      kw('case'), kw('else'),
      $._terminator,
      repeat($._statement_line),
    ),

    case_clause: $ => choice(
      $._expression,
      seq($._expression, kw('to'), $._expression),
      seq(optional(kw('is')), alias($._relational_operator, $.relational_operator), $._expression),
    ),

    while_statement: $ => seq(
      kw('while'),
      field('condition', $._expression),
      $._terminator,
      repeat($._statement_line),
      kw('end'), kw('while'),
    ),

    do_statement: $ => seq(
      kw('do'),
      optional($._loop_condition),
      $._terminator,
      repeat($._statement_line),
      kw('loop'),
      optional($._loop_condition),
    ),

    _loop_condition: $ => seq(choice(kw('while'), kw('until')), $._expression),

    for_statement: $ => seq(
      kw('for'),
      field('variable', $._loop_variable),
      optional($.as_clause),
      '=',
      field('start', $._expression),
      kw('to'),
      field('end', $._expression),
      optional(seq(kw('step'), field('step', $._expression))),
      $._terminator,
      repeat($._statement_line),
      kw('next'),
      optional($._loop_variable),
    ),

    for_each_statement: $ => seq(
      kw('for'), kw('each'),
      field('variable', $._loop_variable),
      optional($.as_clause),
      kw('in'),
      optional($._newlines),
      field('collection', $._expression),
      $._terminator,
      repeat($._statement_line),
      kw('next'),
      optional($._loop_variable),
    ),

    _loop_variable: $ => choice($.identifier, $.member_access),

    try_statement: $ => seq(
      kw('try'),
      $._terminator,
      repeat($._statement_line),
      repeat($.catch_block),
      optional($.finally_block),
      kw('end'), kw('try'),
    ),

    catch_block: $ => seq(
      kw('catch'),
      optional(seq(
        field('exception', $.identifier),
        optional(seq(kw('as'), field('type', $._type))),
      )),
      optional(seq(kw('when'), field('filter', $._expression))),
      $._terminator,
      repeat($._statement_line),
    ),

    finally_block: $ => seq(
      kw('finally'),
      $._terminator,
      repeat($._statement_line),
    ),

    with_statement: $ => seq(
      kw('with'),
      field('target', $._expression),
      $._terminator,
      repeat($._statement_line),
      kw('end'), kw('with'),
    ),

    using_statement: $ => seq(
      kw('using'),
      commaSep1($, $._using_resource),
      $._terminator,
      repeat($._statement_line),
      kw('end'), kw('using'),
    ),

    _using_resource: $ => choice(
      prec(1, seq(
        field('resource', $.identifier),
        choice(
          $.as_clause,
          seq(optional($.as_clause), '=', optional($._newlines), field('value', $._expression)),
        ),
      )),
      field('resource', $._expression),
    ),

    sync_lock_statement: $ => seq(
      kw('synclock'),
      field('lock', $._expression),
      $._terminator,
      repeat($._statement_line),
      kw('end'), kw('synclock'),
    ),

    return_statement: $ => prec.right(seq(
      choice(kw('return'), kw('yield')),
      optional($._expression),
    )),

    // Also `Stop`, which breaks into the debugger.
    exit_statement: $ => choice(
      seq(
        kw('exit'),
        choice(
          kw('sub'), kw('function'), kw('property'), kw('do'), kw('for'),
          kw('while'), kw('select'), kw('try'),
        ),
      ),
      kw('stop'),
    ),

    continue_statement: $ => seq(
      kw('continue'),
      choice(kw('do'), kw('for'), kw('while')),
    ),

    throw_statement: $ => prec.right(seq(kw('throw'), optional($._expression))),

    // Also the unstructured error handling: On Error GoTo, On Error Resume
    // Next, Resume.
    goto_statement: $ => choice(
      seq(
        optional(seq(kw('on'), kw('error'))),
        kw('goto'),
        field('label', choice($.identifier, $.integer_literal)),
      ),
      seq(kw('on'), kw('error'), kw('resume'), kw('next')),
      prec.right(seq(
        kw('resume'),
        optional(choice(kw('next'), field('label', choice($.identifier, $.integer_literal)))),
      )),
    ),

    redim_statement: $ => choice(
      seq(
        kw('redim'),
        optional(kw('preserve')),
        commaSep1($, seq(field('array', $._redim_target), $.re_dim_clause)),
      ),
      seq(kw('erase'), commaSep1($, field('array', $._redim_target))),
    ),

    _redim_target: $ => choice(
      $.identifier,
      alias($._redim_member, $.member_access),
    ),

    _redim_member: $ => seq(
      field('object', choice($.identifier, alias($._redim_member, $.member_access))),
      '.',
      field('member', $.identifier),
    ),

    re_dim_clause: $ => seq(
      '(',
      commaSep1($, seq(
        optional(seq($._expression, kw('to'))),
        field('upper_bound', $._expression),
      )),
      ')',
    ),

    // ---------------------------------------------------------- expressions

    _expression: $ => choice(
      $._primary,
      $.unary_expression,
      $.binary_expression,
      $.lambda_expression,
    ),

    _primary: $ => choice(
      $.identifier,
      $.literal,
      $.parenthesized_expression,
      $.member_access,
      $.invocation,
      alias($._generic_expression, $.generic_type),
      $.new_expression,
      $.array_literal,
      $.ternary_expression,
    ),

    expression: $ => $._expression,

    parenthesized_expression: $ => seq(
      '(', optional($._newlines),
      $._expression,
      optional($._newlines), ')',
    ),

    member_access: $ => prec(PREC.postfix, seq(
      optional(field('object', $._primary)),
      choice('.', $._question_dot),
      optional($._newlines),
      field('member', choice($.identifier, alias(kw('new'), $.identifier))),
    )),

    invocation: $ => prec(PREC.invocation, seq(
      field('target', $._primary),
      optional($.type_argument_list),
      field('arguments', $.argument_list),
    )),

    _generic_expression: $ => prec(PREC.postfix, seq($._primary, $.type_argument_list)),

    argument_list: $ => bracketed($, '(', $.argument, ')', true),

    argument: $ => seq(
      optional(seq(field('name', $.identifier), $._colon_equals, optional($._newlines))),
      $._expression,
    ),

    new_expression: $ => prec.right(choice(
      seq(
        kw('new'),
        field('type', choice($.primitive_type, $.type, $.generic_type)),
        optional($.argument_list),
        optional(choice($.with_initializer, $.object_initializers, $.array_literal)),
      ),
      seq(kw('new'), $.with_initializer),
    )),

    with_initializer: $ => seq(
      kw('with'),
      '{', optional($._newlines),
      commaSep1($, $.member_initializer),
      optional($._newlines), '}',
    ),

    // `.Name = value` names a member; it is no comparison of a With member.
    member_initializer: $ => choice(
      prec(PREC.invocation + 1, seq(
        optional(kw('key')),
        '.', field('member', $.identifier),
        '=', optional($._newlines),
        field('value', $._expression),
      )),
      field('value', $._expression),
    ),

    object_initializers: $ => seq(
      kw('from'),
      bracketed($, '{', $.object_initializer, '}'),
    ),

    object_initializer: $ => $._expression,

    array_literal: $ => bracketed($, '{', $._expression, '}'),

    ternary_expression: $ => seq(
      kw('if'), '(',
      optional($._newlines),
      field('condition', $._expression),
      ',', optional($._newlines),
      choice(
        seq(
          field('true_branch', $._expression),
          ',', optional($._newlines),
          field('false_branch', $._expression),
        ),
        field('false_branch', $._expression),
      ),
      optional($._newlines),
      ')',
    ),

    unary_expression: $ => choice(
      prec(PREC.unary, seq(field('operator', choice('-', '+')), field('operand', $._expression))),
      prec(PREC.not, seq(field('operator', kw('not')), field('operand', $._expression))),
      prec(PREC.await, seq(field('operator', kw('await')), field('operand', $._expression))),
      prec(PREC.unary, seq(field('operator', kw('addressof')), field('operand', $._expression))),
    ),

    binary_expression: $ => {
      const table = [
        [PREC.exponent, '^'],
        [PREC.multiplicative, choice('*', '/')],
        [PREC.int_divide, '\\'],
        [PREC.modulo, kw('mod')],
        [PREC.additive, choice('+', '-')],
        [PREC.concat, $._ampersand],
        [PREC.shift, choice('<<', '>>')],
        [PREC.compare, alias($._relational_operator, $.relational_operator)],
        [PREC.compare, choice(kw('is'), kw('isnot'), kw('like'))],
        [PREC.and, choice(kw('and'), kw('andalso'))],
        [PREC.or, choice(kw('or'), kw('orelse'))],
        [PREC.xor, kw('xor')],
      ];
      return choice(
        ...table.map(([precedence, operator]) => prec.left(precedence, seq(
          field('left', $._expression),
          field('operator', operator),
          optional($._newlines),
          field('right', $._expression),
        ))),
        prec(PREC.compare, seq(
          kw('typeof'),
          field('left', $._primary),
          choice(kw('is'), kw('isnot')),
          field('right', $._primary),
        )),
      );
    },

    _relational_operator: _ => choice('=', '<>', '<', '>', '<=', '>='),

    lambda_expression: $ => choice(
      prec.right(PREC.lambda, seq(
        lambdaStart($), kw('function'), $._lambda_parameters,
        $.expression,
      )),
      prec.right(PREC.lambda, seq(
        lambdaStart($), kw('sub'), $._lambda_parameters,
        alias($._lambda_statement, $.statement),
      )),
      seq(
        lambdaStart($), kw('function'), $._lambda_parameters,
        optional($.as_clause),
        $._newline,
        repeat($._statement_line),
        kw('end'), kw('function'),
      ),
      seq(
        lambdaStart($), kw('sub'), $._lambda_parameters,
        $._newline,
        repeat($._statement_line),
        kw('end'), kw('sub'),
      ),
    ),

    _lambda_parameters: $ => bracketed($, '(', $.lambda_parameter, ')'),

    // The statements a single-line Sub lambda may hold: none of them ends in a
    // comma list, which would be ambiguous inside an argument list.
    _lambda_statement: $ => choice(
      $.assignment_statement,
      $.compound_assignment_statement,
      $.call_statement,
      $.return_statement,
      $.throw_statement,
      $.exit_statement,
    ),

    lambda_parameter: $ => seq(
      optional(choice(kw('byval'), kw('byref'))),
      field('name', $.identifier),
      optional($._question),
      optional($.as_clause),
    ),

    // -------------------------------------------------------------- literals

    literal: $ => choice(
      $.boolean_literal,
      $.integer_literal,
      $.floating_point_literal,
      $.character_literal,
      $.date_literal,
      $.string_literal,
      $.interpolated_string_literal,
      kw('nothing'),
    ),

    // Doubled quotes stand for one; a string may span lines. The escapes are
    // tokens of their own so that no content token ever reads past a quote:
    // the content tokens outrank the comment and directive extras, which could
    // otherwise start inside a string ("'" or "#If").
    string_literal: $ => seq(
      '"',
      repeat(choice($._string_content, $._quote_escape)),
      token.immediate('"'),
    ),

    _string_content: _ => token.immediate(prec(1, /[^"]+/)),

    _quote_escape: _ => token.immediate(prec(1, /""/)),

    interpolated_string_literal: $ => seq(
      '$"',
      repeat(choice(
        $._interpolated_content,
        $._quote_escape,
        $._brace_escape,
        $.interpolation,
      )),
      token.immediate('"'),
    ),

    _interpolated_content: _ => token.immediate(prec(1, /[^"{}]+/)),

    _brace_escape: _ => token.immediate(prec(1, choice('{{', '}}'))),

    interpolation: $ => seq(
      token.immediate('{'),
      $._expression,
      optional(seq(',', $._expression)),
      optional(seq(':', $._format_specifier)),
      '}',
    ),

    _format_specifier: _ => token.immediate(prec(1, /[^}"]+/)),

    boolean_literal: _ => anyWord(['true', 'false']),

    integer_literal: _ => token(seq(
      choice(
        /[0-9][0-9_]*/,
        /&[hH][0-9a-fA-F_]+/,
        /&[oO][0-7_]+/,
        /&[bB][01_]+/,
      ),
      optional(choice(/[uU]?[sSiIlL]/, /[%&]/)),
    )),

    floating_point_literal: _ => token(choice(
      seq(
        choice(
          /[0-9][0-9_]*\.[0-9][0-9_]*/,
          /\.[0-9][0-9_]*/,
        ),
        optional(/[eE][+-]?[0-9]+/),
        optional(/[fFrRdD!#@]/),
      ),
      seq(/[0-9][0-9_]*/, /[eE][+-]?[0-9]+/, optional(/[fFrRdD!#@]/)),
      seq(/[0-9][0-9_]*/, /[fFrRdD!#@]/),
    )),

    character_literal: _ => /"([^"\r\n]|"")"[cC]/,

    date_literal: _ => /#[ \t]*[0-9][^#\r\n]*#/,

    // ----------------------------------------------------------- punctuation

    _question: _ => /\?/,
    _question_dot: _ => /\?\./,
    _ampersand: _ => /&/,
    _colon_equals: _ => /:=/,

    // ------------------------------------------------------------- keywords

    modifier: _ => anyWord(MODIFIERS),

    primitive_type: _ => anyWord(PRIMITIVE_TYPES),

    // A whole line: `#Region "x"`, `#If DEBUG Then`, `#End If`, ...
    preprocessor_directive: _ => token(seq(/#[ \t]*[a-zA-Z][^\r\n]*/, optional(/\r?\n/))),

    _line_continuation: _ => /_[ \t]*\r?\n/,

    // Keep these last: on equal length, earlier tokens win.
    identifier: _ => token(choice(
      /[\p{L}_][\p{L}\p{Nd}_]*[!#$%&@]?/,
      /\[[^\[\]\r\n]*\]/,
    )),

    comment: _ => /'[^\r\n]*/,

    // REM starts a comment only where a line of a block may start.
    _rem_comment: _ => /[rR][eE][mM][^\r\n]*/,
  },
});

/** Attributes and modifiers of a method with a body. */
function methodStart($) {
  return seq(
    optional(field('attributes', $._attributes)),
    optional(field('modifiers', alias($._body_modifiers, $.modifiers))),
  );
}

/** Async or Iterator before a lambda. */
function lambdaStart($) {
  return optional(alias(choice(kw('async'), kw('iterator')), $.modifier));
}

/**
 * The lines of a block: each item ends its line (or a colon ends it), and
 * blank lines and comment lines may stand between the items.
 */
function lines($, item) {
  return repeat(choice(seq(item, $._terminator), $._blank_line, $._comment_line));
}

/**
 * Class, Module, Structure, Interface or Enum: attributes, modifiers, the
 * keyword, the name and what may follow it, then lines of members up to End.
 */
function typeBlock($, keyword, afterName, member) {
  return seq(
    optional($._attributes),
    optional(field('modifiers', $.modifiers)),
    kw(keyword),
    field('name', $.identifier),
    afterName,
    $._terminator,
    lines($, member),
    kw('end'), kw(keyword),
  );
}

/** AddHandler, RemoveHandler or RaiseEvent of a custom event. */
function eventAccessor($, keyword) {
  return seq(
    optional($._attributes),
    optional(field('modifiers', $.modifiers)),
    keyword,
    $.parameter_list,
    $._terminator,
    repeat($._statement_line),
    kw('end'), keyword,
  );
}

/** A comma-separated list that may break lines after its commas. */
function commaSep1($, rule) {
  return seq(rule, repeat(seq(',', optional($._newlines), rule)));
}

/**
 * Items between brackets, line breaks allowed after the opening bracket and
 * the commas and before the closing bracket. With `omissible`, an item may be
 * left out (`Foo(, 2)`).
 */
function bracketed($, open, item, close, omissible = false) {
  const nl = optional($._newlines);
  const entry = seq(item, nl);
  if (omissible) {
    return seq(
      open, nl,
      optional(entry),
      repeat(seq(',', nl, optional(entry))),
      close,
    );
  }
  return seq(
    open, nl,
    optional(seq(entry, repeat(seq(',', nl, entry)))),
    close,
  );
}
