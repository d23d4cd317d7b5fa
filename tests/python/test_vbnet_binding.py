"""VB.NET's binding rules, case by case, in precise mode: each case is a small
repository and the declarations the VB.NET compiler binds its invocations,
call statements and `New` expressions to, written from the language's rules
(Imports and namespaces, Modules, `Me`/`MyBase`, `Sub New` and its chaining,
As and As New, overloads), not from what the engine does. Keys as in
test_java_binding.py; a constructor is named New."""

import pytest

from binding_cases import check_case, key_by_id

CASES = {
    "Imports, Modules, and types of another file of the namespace": {
        "files": {
            "Util/Helper.vb": """
                Namespace Acme.Util
                    Public Class Helper
                        Public Sub Run()
                        End Sub
                    End Class

                    Public Module Tools
                        Public Sub Tidy()
                        End Sub
                    End Module
                End Namespace
            """,
            "App/Main.vb": """
                Imports Acme.Util

                Namespace Acme.App
                    Public Class Main
                        Public Sub Go(h As Helper)
                            h.Run()
                            Tidy()
                            Console.WriteLine("x")
                        End Sub
                    End Class
                End Namespace
            """,
        },
        "edges": {"App/Main.vb:Main.Go": ["Util/Helper.vb:Helper.Run", "Util/Helper.vb:Tools.Tidy"]},
    },
    "As, As New, Dim x = New, and a function's declared return": {
        "files": {
            "Cars.vb": """
                Namespace Cars
                    Public Class Engine
                        Public Sub Start()
                        End Sub
                        Public Function Copy() As Engine
                            Return Me
                        End Function
                    End Class

                    Public Class Car
                        Private engine As New Engine()

                        Public Sub Drive()
                            engine.Start()
                            Dim other = New Engine()
                            other.Copy().Start()
                            Dim copied = engine.Copy()
                            copied.Start()
                        End Sub
                    End Class
                End Namespace
            """,
        },
        "edges": {
            "Cars.vb:Car.Drive": ["Cars.vb:Engine.Start", "Cars.vb:Engine.Copy", "Cars.vb:Cars.Engine"],
            "Cars.vb:Cars.Car": ["Cars.vb:Cars.Engine"],
        },
    },
    "Me, MyBase, Sub New chaining, call statements and overloads": {
        "files": {
            "Shapes.vb": """
                Namespace Shapes
                    Public Class Shape
                        Public Sub New(name As String)
                        End Sub
                        Public Sub New(name As String, sides As Integer)
                        End Sub
                        Public Overridable Function Describe() As String
                            Return ""
                        End Function
                    End Class

                    Public Class Square
                        Inherits Shape

                        Public Sub New()
                            Me.New(4)
                        End Sub

                        Public Sub New(side As Integer)
                            MyBase.New("square", side)
                        End Sub

                        Public Overrides Function Describe() As String
                            Return MyBase.Describe() & Me.Label()
                        End Function

                        Private Function Label() As String
                            Return ""
                        End Function

                        Public Sub Refresh()
                            Redraw
                        End Sub

                        Private Sub Redraw()
                        End Sub
                    End Class
                End Namespace
            """,
        },
        "edges": {
            "Shapes.vb:Square.New": ["Shapes.vb:Square.New_1"],
            "Shapes.vb:Square.New_1": ["Shapes.vb:Shape.New_1"],
            "Shapes.vb:Square.Describe": ["Shapes.vb:Shape.Describe", "Shapes.vb:Square.Label"],
            "Shapes.vb:Square.Refresh": ["Shapes.vb:Square.Redraw"],
        },
    },
    "interface members: the declared member, then dispatch": {
        "files": {
            "Handlers.vb": """
                Namespace H
                    Public Interface IHandler
                        Sub Handle()
                    End Interface

                    Public Class Loud
                        Implements IHandler
                        Public Sub Handle() Implements IHandler.Handle
                        End Sub
                    End Class

                    Public Class Bus
                        Public Sub Fire(h As IHandler)
                            h.Handle()
                        End Sub
                    End Class
                End Namespace
            """,
        },
        "edges": {"Handlers.vb:Bus.Fire": ["Handlers.vb:IHandler.Handle"]},
        "dispatch": {"Handlers.vb:Bus.Fire": ["Handlers.vb:Loud.Handle"]},
    },
}


@pytest.mark.parametrize("case", list(CASES), ids=list(CASES))
def test_binding(case, tmp_path):
    check_case(CASES[case], tmp_path, key_by_id)
