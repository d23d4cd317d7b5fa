// Asks javac what every method invocation and `new` expression of a project's
// sources resolves to, and prints one JSON object per call site whose target is
// declared in those sources:
//   java JavaCalls.java SOURCE_DIR CLASSPATH OUT_FILE
// The sources are attributed together (the Compiler Tree API's analyze step)
// against CLASSPATH, the project's dependency jars; errors of attribution do
// not stop it, a site javac could not attribute is counted and left out.

import com.sun.source.tree.ClassTree;
import com.sun.source.tree.CompilationUnitTree;
import com.sun.source.tree.ExpressionTree;
import com.sun.source.tree.IdentifierTree;
import com.sun.source.tree.MemberSelectTree;
import com.sun.source.tree.MethodInvocationTree;
import com.sun.source.tree.MethodTree;
import com.sun.source.tree.NewClassTree;
import com.sun.source.tree.Tree;
import com.sun.source.tree.VariableTree;
import com.sun.source.util.JavacTask;
import com.sun.source.util.SourcePositions;
import com.sun.source.util.TreePath;
import com.sun.source.util.TreePathScanner;
import com.sun.source.util.Trees;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;

import javax.lang.model.element.Element;
import javax.lang.model.element.ElementKind;
import javax.lang.model.element.ExecutableElement;
import javax.lang.model.element.Modifier;
import javax.lang.model.element.TypeElement;
import javax.tools.DiagnosticCollector;
import javax.tools.JavaCompiler;
import javax.tools.JavaFileObject;
import javax.tools.StandardJavaFileManager;
import javax.tools.ToolProvider;

public final class JavaCalls {
    private static Path root;
    private static Trees trees;
    private static final Map<CompilationUnitTree, String> relative = new IdentityHashMap<>();
    private static final Map<String, Integer> counts = new TreeMap<>();

    public static void main(String[] args) throws IOException {
        root = Path.of(args[0]).toAbsolutePath().normalize();
        List<Path> files;
        try (Stream<Path> walk = Files.walk(root)) {
            files = walk.filter(p -> p.toString().endsWith(".java") && !p.getFileName().toString().equals("module-info.java")
                    && !p.getFileName().toString().equals("package-info.java")).sorted().toList();
        }
        JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
        DiagnosticCollector<JavaFileObject> diagnostics = new DiagnosticCollector<>();
        StandardJavaFileManager fm = compiler.getStandardFileManager(diagnostics, null, StandardCharsets.UTF_8);
        List<String> options = List.of("-proc:none", "-implicit:none", "-nowarn", "-Xmaxerrs", "100000",
                "-encoding", "UTF-8", "-cp", args[1]);
        JavacTask task = (JavacTask) compiler.getTask(null, fm, diagnostics, options, null,
                fm.getJavaFileObjectsFromPaths(files));
        trees = Trees.instance(task);
        Iterable<? extends CompilationUnitTree> units = task.parse();
        task.analyze();
        long errors = diagnostics.getDiagnostics().stream()
                .filter(d -> d.getKind() == javax.tools.Diagnostic.Kind.ERROR).count();
        for (CompilationUnitTree unit : units) {
            relative.put(unit, root.relativize(Path.of(unit.getSourceFile().toUri())).toString().replace('\\', '/'));
        }
        try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(Path.of(args[2]), StandardCharsets.UTF_8))) {
            for (CompilationUnitTree unit : units) new Scanner(unit, out).scan(unit, null);
        }
        StringBuilder summary = new StringBuilder("{\"files\": ").append(files.size()).append(", \"errors\": ").append(errors);
        counts.forEach((k, v) -> summary.append(", \"").append(k).append("\": ").append(v));
        System.out.println(summary.append('}'));
    }

    private static void count(String key) {
        counts.merge(key, 1, Integer::sum);
    }

    private static String quote(String s) {
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') b.append('\\').append(c);
            else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
            else b.append(c);
        }
        return b.append('"').toString();
    }

    // A declaration as the document places it: its file, name, the line of its
    // name and the first line of its node (modifiers and annotations included).
    private static String describe(TreePath path, String name, String kind, String parent) {
        CompilationUnitTree unit = path.getCompilationUnit();
        Tree tree = path.getLeaf();
        SourcePositions positions = trees.getSourcePositions();
        long start = positions.getStartPosition(unit, tree);
        long nameAt = namePosition(unit, tree, name);
        long startLine = unit.getLineMap().getLineNumber(start);
        long nameLine = nameAt < 0 ? startLine : unit.getLineMap().getLineNumber(nameAt);
        return "{\"file\": " + quote(relative.get(unit)) + ", \"name\": " + quote(name) + ", \"name_line\": " + nameLine
                + ", \"start_line\": " + startLine + ", \"kind\": " + quote(kind)
                + (parent == null ? "" : ", \"parent\": " + quote(parent)) + "}";
    }

    // The name follows the modifiers, type parameters and return type: the
    // first occurrence of it after the last of those.
    private static long namePosition(CompilationUnitTree unit, Tree tree, String name) {
        SourcePositions positions = trees.getSourcePositions();
        long from = positions.getStartPosition(unit, tree);
        if (tree instanceof MethodTree m) {
            if (m.getModifiers() != null) from = Math.max(from, positions.getEndPosition(unit, m.getModifiers()));
            if (m.getReturnType() != null) from = Math.max(from, positions.getEndPosition(unit, m.getReturnType()));
        } else if (tree instanceof ClassTree c && c.getModifiers() != null) {
            from = Math.max(from, positions.getEndPosition(unit, c.getModifiers()));
        }
        if (from < 0) return -1;
        try {
            String text = unit.getSourceFile().getCharContent(true).toString();
            int at = text.indexOf(name, (int) from);
            return at;
        } catch (IOException e) {
            return -1;
        }
    }

    private static String simpleName(Element e) {
        return e.getSimpleName().toString();
    }

    private static final class Scanner extends TreePathScanner<Void, Void> {
        private final CompilationUnitTree unit;
        private final PrintWriter out;

        Scanner(CompilationUnitTree unit, PrintWriter out) {
            this.unit = unit;
            this.out = out;
        }

        @Override
        public Void visitMethodInvocation(MethodInvocationTree node, Void unused) {
            if (implicit(node)) {
                count("implicit super()");
            } else {
                record(node, node.getMethodSelect());
            }
            return super.visitMethodInvocation(node, unused);
        }

        // The super() javac adds to a constructor that calls no other is not
        // written in the sources: its position holds something else.
        private boolean implicit(MethodInvocationTree node) {
            if (!(node.getMethodSelect() instanceof IdentifierTree id) || !id.getName().contentEquals("super")) {
                return false;
            }
            long start = trees.getSourcePositions().getStartPosition(unit, node);
            try {
                CharSequence text = unit.getSourceFile().getCharContent(true);
                return start < 0 || !text.subSequence((int) start, (int) Math.min(text.length(), start + 5)).toString()
                        .equals("super");
            } catch (IOException e) {
                return false;
            }
        }

        @Override
        public Void visitNewClass(NewClassTree node, Void unused) {
            record(node, null);
            return super.visitNewClass(node, unused);
        }

        private void record(Tree node, ExpressionTree select) {
            count("sites");
            Element e = trees.getElement(getCurrentPath());
            if (!(e instanceof ExecutableElement target)) {
                count("unattributed");
                return;
            }
            TreePath declared = trees.getPath(target);
            Element ownerElement = target.getEnclosingElement();
            String callee;
            String alt = null;
            String owner = ownerElement instanceof TypeElement t ? simpleName(t) : null;
            boolean constructor = target.getKind() == ElementKind.CONSTRUCTOR;
            if (declared == null || !relative.containsKey(declared.getCompilationUnit())) {
                count("outside the sources");
                return;
            }
            if (declared.getLeaf() instanceof MethodTree) {
                callee = describe(declared, constructor ? owner : simpleName(target),
                        constructor ? "constructor" : "method", owner);
            } else {
                // A constructor javac supplies: the class stands for it.
                TreePath type = trees.getPath(ownerElement);
                if (type == null || owner == null || owner.isEmpty()) {
                    count("anonymous callee");
                    return;
                }
                callee = describe(type, owner, "class", null);
            }
            if (constructor && declared.getLeaf() instanceof MethodTree) {
                TreePath type = trees.getPath(ownerElement);
                if (type != null && owner != null && !owner.isEmpty()) alt = describe(type, owner, "class", null);
            }
            String form;
            if (node instanceof NewClassTree) {
                form = "new";
            } else if (select instanceof IdentifierTree id) {
                String n = id.getName().toString();
                form = n.equals("this") ? "this(...)" : n.equals("super") ? "super(...)" : "f()";
            } else if (select instanceof MemberSelectTree ms) {
                String r = ms.getExpression().toString();
                form = r.equals("this") ? "this.f()" : r.equals("super") || r.endsWith(".super") ? "super.f()"
                        : ms.getExpression() instanceof MethodInvocationTree ? "x().f()" : "x.f()";
            } else {
                form = "?";
            }
            String via = "";
            if (ownerElement.getKind() == ElementKind.INTERFACE) via = "interface";
            else if (target.getModifiers().contains(Modifier.ABSTRACT)) via = "abstract";
            else if (target.getModifiers().contains(Modifier.STATIC)) via = "static";
            if (alt != null) callee = callee.substring(0, callee.length() - 1) + ", \"alt\": " + alt + "}";
            long line = unit.getLineMap().getLineNumber(trees.getSourcePositions().getStartPosition(unit, node));
            out.println("{\"file\": " + quote(relative.get(unit)) + ", \"line\": " + line + ", \"caller\": " + callers()
                    + ", \"callee\": " + callee + ", \"form\": " + quote(form) + ", \"via\": " + quote(via) + "}");
            count("recorded");
        }

        // The methods, constructors and classes around the site, innermost
        // first: a call in a field's initialiser belongs to the class.
        private String callers() {
            List<String> chain = new ArrayList<>();
            boolean inMember = false;
            for (TreePath p = getCurrentPath(); p != null; p = p.getParentPath()) {
                Tree leaf = p.getLeaf();
                if (leaf instanceof MethodTree m) {
                    Element e = trees.getElement(p);
                    String owner = e != null && e.getEnclosingElement() != null ? simpleName(e.getEnclosingElement()) : null;
                    String name = m.getName().toString();
                    boolean ctor = name.equals("<init>");
                    chain.add(describe(p, ctor ? owner : name, ctor ? "constructor" : "method", owner));
                    inMember = true;
                } else if (leaf instanceof ClassTree c) {
                    if (!inMember && !c.getSimpleName().isEmpty()) chain.add(describe(p, c.getSimpleName().toString(), "class", null));
                    inMember = false;
                } else if (leaf instanceof VariableTree) {
                    inMember = false;
                }
            }
            return "[" + String.join(", ", chain) + "]";
        }
    }
}
