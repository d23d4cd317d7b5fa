#pragma once
// What binding a call needs to know about one file, in terms every language
// shares: which definition each call is written in, how its receiver is
// written, what names the file imports, which types locals, parameters and
// fields are declared or constructed with, and what each class derives from.
// A language's reader records these from the same tree its extractors read;
// the whole-program binder (binding/) settles them against every file.
//
// Scopes are positions in the file's symbol list (the definitions the
// extractors found), or kModuleScope for the file's module body.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrell {

inline constexpr std::uint32_t kModuleScope = 0xFFFFFFFFu;
// A call whose arguments were not counted (its language tells overloads apart by nothing).
inline constexpr std::uint32_t kUncounted = 0xFFFFFFFFu;

// How a call's receiver is written.
enum class ReceiverForm : std::uint8_t {
    None,     // f()
    Self,     // self.f(), this.f(); cls.f() in a class method
    Super,    // super().f(), super.f()
    Path,     // a.b.f(): `receiver` holds "a.b"
    New,      // new A.B(): `callee` holds the constructed type's path
    Result,   // make().f(): `receiver` holds the path of the function whose result it is
    Builtin,  // a literal of a builtin type: "".join(), [].push()
    Opaque,   // anything else: an index, a parenthesised expression, a call of no named callee
};
inline constexpr std::size_t kReceiverFormCount = 8;

struct CallFact {
    std::uint32_t scope = kModuleScope;  // the definition the call is written in
    ReceiverForm form = ReceiverForm::None;
    std::string receiver;
    std::string callee;
    std::uint64_t line = 0;
    std::uint32_t arguments = kUncounted;  // how many arguments the call passes
    // What each argument is, comma-separated, where its language tells
    // overloads apart by type: a path ("a.b"), "+T" for a constructed or cast
    // T, "=T" for a literal of type T, empty for anything else.
    std::string argument_types;
    bool operator==(const CallFact&) const = default;
};

// `local` names, in `scope`, what `module` exports as `name` (the module
// itself when `name` is empty); `wildcard` brings every exported name.
// `exported` marks a re-export: the module makes `local` its own export.
struct ImportFact {
    std::uint32_t scope = kModuleScope;
    std::string local;
    std::string module;
    std::string name;
    std::uint64_t line = 0;
    bool wildcard = false;
    bool exported = false;
    bool operator==(const ImportFact&) const = default;
};

// `name` in `scope` holds a value of `type` (a path as written: "pkg.T"): a
// local or parameter in a function scope, a field in a class scope, a
// variable at module scope. With `from_call` the value is what calling `type`
// returns (a constructed class, or a function's declared return). With
// `alias` the value is what the path itself names (h = helper: a function;
// return helper). An empty `name` gives what the function `scope` returns.
struct TypeFact {
    std::uint32_t scope = kModuleScope;
    std::string name;
    std::string type;
    bool from_call = false;
    bool alias = false;
    bool operator==(const TypeFact&) const = default;
};

// The class at `symbol` derives from (or embeds, or implements) `base`, a path
// as written in the file.
struct BaseFact {
    std::uint32_t symbol = 0;
    std::string base;
    bool operator==(const BaseFact&) const = default;
};

// A name bound in a function scope whose value is unknown (a parameter without
// a type, an assignment of something else): it hides outer names of the same
// spelling.
struct LocalFact {
    std::uint32_t scope = kModuleScope;
    std::string name;
    bool operator==(const LocalFact&) const = default;
};

// A method an interface declares without a symbol of its own (Go's method set).
struct MemberFact {
    std::uint32_t owner = 0;
    std::string name;
    bool operator==(const MemberFact&) const = default;
};

// `name`, a parameter (at `parameter`) of a function written as argument
// `argument` of a call (its callee as a CallFact writes it), holds what the
// called function declares that argument's function type passes there:
// operate((source, subscriber) => ...).
struct CallbackFact {
    std::uint32_t scope = kModuleScope;
    ReceiverForm form = ReceiverForm::None;
    std::string receiver;
    std::string callee;
    std::uint32_t argument = 0;
    std::uint32_t parameter = 0;
    std::string name;
    bool operator==(const CallbackFact&) const = default;
};

// The function at `symbol` declares its argument `argument` a function whose
// parameter `parameter` is of `type`.
struct SignatureFact {
    std::uint32_t symbol = 0;
    std::uint32_t argument = 0;
    std::uint32_t parameter = 0;
    std::string type;
    bool operator==(const SignatureFact&) const = default;
};

// The function at `symbol` takes `parameters` parameters, the last of them
// any number of arguments when `variadic`: what tells overloads apart.
struct ArityFact {
    std::uint32_t symbol = 0;
    std::uint32_t parameters = 0;
    bool variadic = false;
    // Each parameter's type by its simple name, comma-separated ("*" for
    // one nothing of the project can be: an array).
    std::string parameter_types;
    bool operator==(const ArityFact&) const = default;
};

// How the linker sees the symbol at `symbol` (C, C++): whether the file
// defines it (a function with a body, a class with its members) or only
// declares it, and whether its name is the translation unit's own (`static`).
struct LinkageFact {
    std::uint32_t symbol = 0;
    bool defined = false;
    bool internal = false;
    bool operator==(const LinkageFact&) const = default;
};

struct FileBindings {
    bool present = false;  // whether the language recorded facts for this file
    std::vector<CallFact> calls;
    std::vector<ImportFact> imports;
    std::vector<TypeFact> types;
    std::vector<BaseFact> bases;
    std::vector<LocalFact> locals;
    std::vector<MemberFact> members;
    std::vector<CallbackFact> callbacks;
    std::vector<SignatureFact> signatures;
    std::vector<ArityFact> arities;
    // The package or namespace the file declares its names in, where its
    // language groups files by a declared name rather than by folder.
    std::string package;
    std::vector<LinkageFact> linkage;
    // The names a wildcard import of the file brings, where the file lists
    // them (Python's __all__); otherwise its public names.
    bool lists_exports = false;
    std::vector<std::string> exports;
    bool operator==(const FileBindings&) const = default;
};

// How a language binds what the facts name, as data the binder reads.
enum class ModuleSystem : std::uint8_t {
    PythonPackages,  // dotted modules: files and packages under any import root, relative imports by dots
    ScriptFiles,     // specifiers: relative paths with the extensions and index files a bundler tries
    GoPackages,      // import paths: a directory under the nearest go.mod whose module path prefixes it
    JavaPackages,    // declared packages: a package's files share its top-level types wherever they lie
    DotnetNamespaces,  // declared namespaces, as Java's packages, nested: A.B sees A's types; partial types merge
    TranslationUnits,  // C, C++: a file and what it includes; one external definition of a name across all
    RustCrates,        // module paths from a crate's root through `mod` items; the workspace's crates by name
};

struct BindingRules {
    ModuleSystem modules;
    // Names that, in a method, are the instance (or class) the method runs on.
    std::span<const std::string_view> self_words;
    // The member that constructs an instance, when the class has one.
    std::string_view constructor;
    // Calling a class constructs it (Python); elsewhere only `new` does.
    bool call_constructs = false;
    // A directory's files share their top-level names (Go's package).
    bool package_scope = false;
    // A type implements an interface by having its methods (Go).
    bool structural_interfaces = false;
    // Names every file sees that are no project's (builtin functions, types,
    // exceptions, globals): a call of one binds outside the project.
    std::span<const std::string_view> predeclared = {};
    // A plain name called in a method may be a member of the classes around
    // it, inherited ones included, before any name of the file (Java's
    // implicit `this`).
    bool implicit_self = false;
    // A class's constructors are its members named as the class (Java, C#).
    bool constructor_named_as_class = false;
    // Members of one name are told apart by how many arguments they take.
    bool overloads = false;
};

}  // namespace vantrell
