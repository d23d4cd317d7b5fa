// Asks TypeScript's own type checker what every call and `new` expression of a
// project's sources resolves to, and prints one JSON object per call site:
//   node ts_calls.js PROJECT_DIR OUT_FILE
// The program is the project's tsconfig.json when there is one (the harness
// writes it), else every .ts/.tsx file under PROJECT_DIR with lenient options.
"use strict";

const fs = require("fs");
const path = require("path");
const ts = require("typescript");

const root = path.resolve(process.argv[2]);
const outFile = process.argv[3];

function sourceFiles(dir, found = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === "node_modules") continue;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) sourceFiles(full, found);
    else if (/\.(ts|tsx|mts|cts)$/.test(entry.name)) found.push(full);
  }
  return found;
}

function program() {
  const base = {
    target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext, moduleResolution: ts.ModuleResolutionKind.Bundler,
    noEmit: true, skipLibCheck: true, strict: false, experimentalDecorators: true, jsx: ts.JsxEmit.Preserve,
    allowJs: false, types: [],
  };
  const configPath = path.join(root, "tsconfig.json");
  let options = base;
  if (fs.existsSync(configPath)) {
    const read = ts.readConfigFile(configPath, ts.sys.readFile);
    const parsed = ts.parseJsonConfigFileContent(read.config, ts.sys, root);
    options = { ...base, ...parsed.options, noEmit: true };
  }
  return ts.createProgram(sourceFiles(root), options);
}

const prog = program();
const checker = prog.getTypeChecker();

function inTree(file) {
  const rel = path.relative(root, file);
  return !rel.startsWith("..") && !path.isAbsolute(rel) && !rel.split(path.sep).includes("node_modules");
}

function rel(file) {
  return path.relative(root, file).split(path.sep).join("/");
}

function lineOf(sf, pos) {
  return sf.getLineAndCharacterOfPosition(pos).line + 1;
}

function nameText(name) {
  if (!name) return null;
  if (ts.isIdentifier(name) || ts.isPrivateIdentifier(name) || ts.isStringLiteral(name) || ts.isNumericLiteral(name)) {
    return name.text;
  }
  return null;
}

function ownerName(node) {
  // The class, interface, object literal's variable or namespace a member belongs to.
  const p = node.parent;
  if (!p) return null;
  if (ts.isClassLike(p) || ts.isInterfaceDeclaration(p)) return p.name ? p.name.text : null;
  return null;
}

// A declaration as the document would name it: file, name, parent, the line of
// its name and the first line of its node (decorators and modifiers included).
function describe(decl, kind, nameNode, startNode) {
  const sf = decl.getSourceFile();
  const name = nameText(nameNode);
  return {
    file: rel(sf.fileName), name, kind, parent: ownerName(decl),
    name_line: lineOf(sf, (nameNode || decl).getStart(sf)), start_line: lineOf(sf, (startNode || decl).getStart(sf)),
    // Written inside a function's body: the document keeps what such a
    // definition does with the named definition around it.
    nested: !!ts.findAncestor(decl.parent, (n) => ts.isFunctionLike(n)),
  };
}

// For function-like values: the name they are bound to (a variable, a class
// field, an object literal's property), and the node that starts the binding.
function boundName(fn) {
  let p = fn.parent;
  while (p && (ts.isParenthesizedExpression(p) || ts.isAsExpression(p) || ts.isSatisfiesExpression?.(p))) p = p.parent;
  if (!p) return null;
  if (ts.isVariableDeclaration(p) && p.initializer && ts.isIdentifier(p.name)) {
    const statement = p.parent && p.parent.parent && ts.isVariableStatement(p.parent.parent) ? p.parent.parent : p;
    return { nameNode: p.name, start: statement, owner: p };
  }
  if ((ts.isPropertyDeclaration(p) || ts.isPropertyAssignment(p)) && p.initializer) {
    return { nameNode: p.name, start: p, owner: p };
  }
  return null;
}

// An overload set is one declaration to the document: its implementation, or
// (where there is none, as in an interface) its first signature.
function implementationOf(decl) {
  if (decl.body || !decl.name) return decl;
  const symbol = checker.getSymbolAtLocation(decl.name);
  const same = ((symbol && symbol.declarations) || []).filter((d) => d.kind === decl.kind && d.parent === decl.parent);
  return same.find((d) => d.body) || same[0] || decl;
}

// The callee of a resolved declaration, or null with the reason it is not one.
function callee(decl) {
  if (!decl || !decl.getSourceFile) return [null, "unresolved"];
  const sf = decl.getSourceFile();
  if (!inTree(sf.fileName)) return [null, "outside the tree"];
  if (sf.isDeclarationFile) return [null, "declaration file"];
  if (ts.isFunctionDeclaration(decl)) {
    decl = implementationOf(decl);
    return decl.name ? [describe(decl, "function", decl.name), null] : [null, "anonymous callee"];
  }
  if (ts.isMethodDeclaration(decl)) {
    decl = implementationOf(decl);
    const kind = decl.body ? (ts.isObjectLiteralExpression(decl.parent) ? "object method" : "method") : "abstract member";
    return [describe(decl, kind, decl.name), null];
  }
  if (ts.isMethodSignature(decl)) {
    decl = implementationOf(decl);
    return [describe(decl, "interface member", decl.name), null];
  }
  if (ts.isConstructorDeclaration(decl)) {
    decl = implementationOf(decl);
    const cls = decl.parent;
    const d = describe(decl, "constructor", null);
    d.name = "constructor";
    d.alt = cls.name ? describe(cls, "class", cls.name) : null;
    return [d, null];
  }
  if (ts.isClassLike(decl)) return decl.name ? [describe(decl, "class", decl.name), null] : [null, "anonymous callee"];
  if (ts.isArrowFunction(decl) || ts.isFunctionExpression(decl)) {
    const bound = boundName(decl);
    if (!bound) return [null, "anonymous callee"];
    const d = describe(bound.owner, "function value", bound.nameNode, bound.start);
    d.parent = ownerName(bound.owner);
    return [d, null];
  }
  return [null, "type, not a function"];
}

// A call whose signature comes from a type (`const map: {...} = dual(...)`, a
// field of function type) calls the value it names: the variable or property
// the callee expression resolves to, when that is a declaration of the tree.
function valueCallee(node) {
  let expr = node.expression;
  if (ts.isPropertyAccessExpression(expr)) expr = expr.name;
  if (!ts.isIdentifier(expr) && !ts.isPrivateIdentifier(expr)) return [null, "type, not a function"];
  let symbol = checker.getSymbolAtLocation(expr);
  if (symbol && (symbol.flags & ts.SymbolFlags.Alias)) symbol = checker.getAliasedSymbol(symbol);
  const decl = symbol && symbol.valueDeclaration;
  if (!decl) return [null, "type, not a function"];
  const sf = decl.getSourceFile();
  if (!inTree(sf.fileName)) return [null, "outside the tree"];
  if (sf.isDeclarationFile) return [null, "declaration file"];
  if (ts.isParameter(decl)) return [null, "a parameter"];
  if (ts.isVariableDeclaration(decl) && ts.isIdentifier(decl.name)) {
    const statement = decl.parent && decl.parent.parent && ts.isVariableStatement(decl.parent.parent) ? decl.parent.parent : decl;
    return [describe(decl, "function value", decl.name, statement), null];
  }
  if (ts.isPropertyDeclaration(decl) || ts.isPropertySignature(decl) || ts.isPropertyAssignment(decl)) {
    return [describe(decl, ts.isPropertySignature(decl) ? "interface member" : "function value", decl.name), null];
  }
  return [null, "type, not a function"];
}

// The named declarations around a node, innermost first, as the document might name them.
function enclosing(node) {
  const chain = [];
  for (let p = node.parent; p; p = p.parent) {
    let d = null;
    if ((ts.isFunctionDeclaration(p) || ts.isMethodDeclaration(p) || ts.isGetAccessor(p) || ts.isSetAccessor(p)) && p.name) {
      d = describe(p, "function", p.name);
    } else if (ts.isConstructorDeclaration(p)) {
      d = describe(p, "constructor", null);
      d.name = "constructor";
    } else if (ts.isArrowFunction(p) || ts.isFunctionExpression(p)) {
      const bound = boundName(p);
      if (bound) {
        d = describe(bound.owner, "function value", bound.nameNode, bound.start);
        d.parent = ownerName(bound.owner);
      } else if (ts.isFunctionExpression(p) && p.name) {
        d = describe(p, "function", p.name);
      } else {
        chain.push({ anonymous: true });
      }
    } else if (ts.isVariableDeclaration(p) && p.initializer && ts.isIdentifier(p.name)) {
      const statement = p.parent && p.parent.parent && ts.isVariableStatement(p.parent.parent) ? p.parent.parent : p;
      d = describe(p, "variable", p.name, statement);
    } else if (ts.isPropertyDeclaration(p) && p.initializer) {
      d = describe(p, "field", p.name);
    } else if (ts.isClassLike(p) && p.name) {
      d = describe(p, "class", p.name);
    } else if (ts.isModuleDeclaration(p) && ts.isIdentifier(p.name)) {
      d = describe(p, "namespace", p.name);
    }
    if (d && !(chain.length && chain[chain.length - 1].name === d.name && chain[chain.length - 1].name_line === d.name_line)) {
      chain.push(d);
    }
  }
  return chain;
}

function leftmost(expr) {
  while (ts.isPropertyAccessExpression(expr) || ts.isElementAccessExpression(expr) || ts.isCallExpression(expr) ||
         ts.isNonNullExpression(expr) || ts.isParenthesizedExpression(expr)) {
    expr = expr.expression;
  }
  return expr;
}

// The written form of a call and what its leftmost name comes through.
function features(node) {
  const expr = node.expression;
  let form;
  if (ts.isNewExpression(node)) form = "new X()";
  else if (expr.kind === ts.SyntaxKind.SuperKeyword) form = "super()";
  else if (ts.isIdentifier(expr)) form = "f()";
  else if (ts.isPropertyAccessExpression(expr)) {
    const obj = expr.expression;
    if (obj.kind === ts.SyntaxKind.ThisKeyword) form = "this.f()";
    else if (obj.kind === ts.SyntaxKind.SuperKeyword) form = "super.f()";
    else if (ts.isIdentifier(obj)) form = "x.f()";
    else if (ts.isCallExpression(obj) || ts.isNewExpression(obj)) form = "f().g()";
    else form = "a.b.f()";
  } else if (ts.isElementAccessExpression(expr)) form = "x[k]()";
  else if (ts.isCallExpression(expr)) form = "f()()";
  else form = "other";
  let via = "local";
  const left = leftmost(expr);
  if (ts.isIdentifier(left)) {
    const symbol = checker.getSymbolAtLocation(left);
    const decl = symbol && symbol.declarations && symbol.declarations[0];
    if (decl && (symbol.flags & ts.SymbolFlags.Alias)) {
      if (ts.isNamespaceImport(decl)) via = "namespace import";
      else if (ts.isImportSpecifier(decl) || ts.isImportClause(decl) || ts.isImportEqualsDeclaration(decl)) via = "named import";
      else via = "alias";
      const importDecl = ts.findAncestor(decl, ts.isImportDeclaration);
      if (importDecl && ts.isStringLiteral(importDecl.moduleSpecifier) && !importDecl.moduleSpecifier.text.startsWith(".")) {
        via += " (non-relative path)";
      }
      const target = checker.getAliasedSymbol(symbol);
      const importedModule = importDecl && checker.getSymbolAtLocation(importDecl.moduleSpecifier);
      const moduleFile = importedModule && importedModule.valueDeclaration && importedModule.valueDeclaration.getSourceFile();
      const targetFile = target && target.declarations && target.declarations[0] && target.declarations[0].getSourceFile();
      if (!ts.isNamespaceImport(decl) && moduleFile && targetFile && moduleFile !== targetFile) via += " through a re-export";
    }
  }
  return { form, via };
}

const out = fs.openSync(outFile, "w");
const counts = { sites: 0, kept: 0 };
const dropped = {};
for (const sf of prog.getSourceFiles()) {
  if (sf.isDeclarationFile || !inTree(sf.fileName)) continue;
  const stack = [sf];
  while (stack.length) {
    const node = stack.pop();
    if (ts.isCallExpression(node) || ts.isNewExpression(node)) {
      counts.sites++;
      let decl = null;
      try {
        const signature = checker.getResolvedSignature(node);
        decl = signature && signature.declaration;
      } catch (e) {
        decl = null;
      }
      if (ts.isNewExpression(node)) {
        // A class without a constructor of its own is what `new` names, not the
        // base class's constructor (or a library's construct signature) the
        // checker reports.
        let symbol = checker.getSymbolAtLocation(node.expression);
        if (symbol && (symbol.flags & ts.SymbolFlags.Alias)) symbol = checker.getAliasedSymbol(symbol);
        const cls = symbol && (symbol.declarations || []).find((d) => ts.isClassLike(d));
        if (cls && (!decl || decl.parent !== cls)) decl = cls;
      }
      let [target, why] = callee(decl);
      if (!target && why === "type, not a function") [target, why] = valueCallee(node);
      if (target) {
        counts.kept++;
        const f = features(node);
        const record = {
          file: rel(sf.fileName), line: lineOf(sf, node.getStart(sf)), form: f.form, via: f.via,
          caller: enclosing(node), callee: target,
        };
        fs.writeSync(out, JSON.stringify(record) + "\n");
      } else {
        dropped[why] = (dropped[why] || 0) + 1;
      }
    }
    ts.forEachChild(node, (child) => { stack.push(child); });
  }
}
fs.closeSync(out);
process.stdout.write(JSON.stringify({ ...counts, dropped }) + "\n");
