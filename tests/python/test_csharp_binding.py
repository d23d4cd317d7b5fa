"""C#'s binding rules, case by case, in precise mode: each case is a small
repository and the declarations the C# compiler binds its invocations,
`new` expressions and constructor initializers to, written from the
language's rules (namespaces and using directives, nested namespaces,
`this`/`base`, partial types, properties, overloads, constructors), not from
what the engine does. Keys as in test_java_binding.py."""

import pytest

from binding_cases import check_case, key_by_id

CASES = {
    "using directives, aliases, using static, and outer namespaces": {
        "files": {
            "Lib/Text.cs": """
                namespace Acme.Lib
                {
                    public static class Text
                    {
                        public static string Trim(string s) { return s; }
                    }
                    public class Box
                    {
                        public void Open() {}
                    }
                }
            """,
            "Core/Root.cs": "namespace Acme\n{\n    public class Root\n    {\n        public void Touch() {}\n    }\n}\n",
            "App/Service.cs": """
                using System;
                using Acme.Lib;
                using static Acme.Lib.Text;
                using B = Acme.Lib.Box;

                namespace Acme.App
                {
                    public class Service
                    {
                        public void Run(Root root, Box box)
                        {
                            Trim("x");
                            root.Touch();
                            new B().Open();
                            Console.WriteLine("done");
                        }
                    }
                }
            """,
        },
        "edges": {
            "App/Service.cs:Service.Run": ["Lib/Text.cs:Text.Trim", "Core/Root.cs:Root.Touch",
                                           "Lib/Text.cs:Acme.Lib.Box", "Lib/Text.cs:Box.Open"],
        },
    },
    "fields, properties, parameters, var, and a method's declared return": {
        "files": {
            "Engine.cs": """
                namespace Cars
                {
                    public class Engine
                    {
                        public void Start() {}
                        public Engine Copy() { return this; }
                    }
                }
            """,
            "Car.cs": """
                using System.Collections.Generic;

                namespace Cars
                {
                    public class Car
                    {
                        private Engine engine;
                        public Engine Spare { get; set; }
                        private List<Engine> all;

                        public void Drive(Engine other)
                        {
                            engine.Start();
                            this.engine.Start();
                            Spare.Start();
                            var copy = other.Copy();
                            copy.Start();
                            all.Clear();
                        }
                    }
                }
            """,
        },
        "edges": {
            "Car.cs:Car.Drive": ["Engine.cs:Engine.Start", "Engine.cs:Engine.Copy"],
        },
    },
    "partial classes are one class across files": {
        "files": {
            "Part1.cs": """
                namespace P
                {
                    public partial class Widget : Base
                    {
                        public void Draw() { Layout(); Paint(); }
                    }
                }
            """,
            "Part2.cs": """
                namespace P
                {
                    public partial class Widget
                    {
                        private void Layout() {}
                    }
                }
            """,
            "Base.cs": "namespace P\n{\n    public class Base\n    {\n        protected void Paint() {}\n    }\n}\n",
        },
        "edges": {"Part1.cs:Widget.Draw": ["Part2.cs:Widget.Layout", "Base.cs:Base.Paint"]},
    },
    "this, base, constructor initializers and overloads": {
        "files": {
            "Shapes.cs": """
                namespace Shapes
                {
                    public abstract class Shape
                    {
                        protected Shape(string name) {}
                        protected Shape(string name, int sides) {}
                        public virtual string Describe() { return ""; }
                    }

                    public class Square : Shape
                    {
                        public Square() : this(4) {}
                        public Square(int side) : base("square", side) {}
                        public override string Describe() { return base.Describe() + this.Name(); }
                        private string Name() { return ""; }
                        public void Scale(int by) {}
                        public void Scale(string how) {}
                        public void Grow() { Scale(2); Scale("twice"); }
                    }
                }
            """,
        },
        "edges": {
            "Shapes.cs:Square.Square": ["Shapes.cs:Square.Square_1"],
            "Shapes.cs:Square.Square_1": ["Shapes.cs:Shape.Shape_1"],
            "Shapes.cs:Square.Describe": ["Shapes.cs:Shape.Describe", "Shapes.cs:Square.Name"],
            "Shapes.cs:Square.Grow": ["Shapes.cs:Square.Scale", "Shapes.cs:Square.Scale_1"],
        },
    },
    "interface members: the declared member, then dispatch": {
        "files": {
            "Handlers.cs": """
                namespace H
                {
                    public interface IHandler { void Handle(); }
                    public class Loud : IHandler { public void Handle() {} }
                    public class Quiet : IHandler { public void Handle() {} }
                    public class Bus
                    {
                        public void Fire(IHandler h) { h.Handle(); }
                    }
                }
            """,
        },
        "edges": {"Handlers.cs:Bus.Fire": ["Handlers.cs:IHandler.Handle"]},
        "dispatch": {"Handlers.cs:Bus.Fire": ["Handlers.cs:Loud.Handle", "Handlers.cs:Quiet.Handle"]},
    },
}


@pytest.mark.parametrize("case", list(CASES), ids=list(CASES))
def test_binding(case, tmp_path):
    check_case(CASES[case], tmp_path, key_by_id)
