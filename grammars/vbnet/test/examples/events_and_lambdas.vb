Imports System.ComponentModel
Imports System.Threading.Tasks

<Assembly: CLSCompliant(True)>
<Module: System.Runtime.CompilerServices.SkipLocalsInit>

Namespace Acme.Ui
    ' A small observable model with a custom event and typed operators.
    Public Class Temperature
        Implements INotifyPropertyChanged, IEquatable(Of Temperature)

        Private _handlers As New List(Of PropertyChangedEventHandler)
        Private _celsius As Double

        Public Custom Event PropertyChanged As PropertyChangedEventHandler _
            Implements INotifyPropertyChanged.PropertyChanged
            AddHandler(value As PropertyChangedEventHandler)
                _handlers.Add(value)
            End AddHandler
            RemoveHandler(value As PropertyChangedEventHandler)
                _handlers.Remove(value)
            End RemoveHandler
            RaiseEvent(sender As Object, e As PropertyChangedEventArgs)
                For Each handler In _handlers
                    handler.Invoke(sender, e)
                Next
            End RaiseEvent
        End Event

        Public Property Celsius As Double
            Get
                Return _celsius
            End Get
            Set
                If _celsius <> Value Then
                    _celsius = Value
                    RaiseEvent PropertyChanged(Me, New PropertyChangedEventArgs(NameOf(Celsius)))
                End If
            End Set
        End Property

        Public ReadOnly Property Fahrenheit As Double
            Get
                Return _celsius * 9 / 5 + 32
            End Get
        End Property

        Default Public ReadOnly Property Item(index As Integer) As String
            Get
                Return If(index = 0, "C", "F")
            End Get
        End Property

        Public Shared Operator +(a As Temperature, b As Temperature) As Temperature
            Return New Temperature With {.Celsius = a.Celsius + b.Celsius}
        End Operator

        Public Shared Operator =(a As Temperature, b As Temperature) As Boolean
            Return a.Celsius = b.Celsius
        End Operator

        Public Shared Operator <>(a As Temperature, b As Temperature) As Boolean
            Return Not a = b
        End Operator

        Public Shared Widening Operator CType(value As Double) As Temperature
            Return New Temperature() With {.Celsius = value}
        End Operator

        Public Overloads Function Equals(other As Temperature) As Boolean _
            Implements IEquatable(Of Temperature).Equals
            Return other IsNot Nothing AndAlso
                   other.Celsius = Celsius
        End Function
    End Class

    Public Structure Point
        Implements IEquatable(Of Point)
        Public X As Integer
        Public Y As Integer

        Public Sub New(x As Integer, y As Integer)
            Me.X = x : Me.Y = y
        End Sub

        Public Overloads Function Equals(other As Point) As Boolean Implements IEquatable(Of Point).Equals
            Return X = other.X AndAlso Y = other.Y
        End Function
    End Structure

    Public Delegate Function Transform(Of T)(value As T) As T
    Public Delegate Sub Notify(message As String)

    Friend Module Program
        Private WithEvents _model As New Temperature()
        Private ReadOnly _log As New List(Of String)

        Private Sub OnModelChanged(sender As Object, e As PropertyChangedEventArgs) Handles _model.PropertyChanged
            _log.Add(e.PropertyName)
        End Sub

        Public Function Apply(Of T As {Class, New})(items As IEnumerable(Of T), f As Func(Of T, T)) As List(Of T)
            Dim result = New List(Of T)
            For Each item As T In items
                result.Add(f(item))
            Next
            Return result
        End Function

        Async Function LoadAsync(path As String) As Task(Of String)
            Using reader = New IO.StreamReader(path)
                Return Await reader.ReadToEndAsync()
            End Using
        End Function

        Sub Main()
            Dim square As Func(Of Integer, Integer) = Function(n) n * n
            Dim add = Function(a As Integer, b As Integer) As Integer
                          Return a + b
                      End Function
            Dim print As Action(Of String) = Sub(s) Console.WriteLine(s)
            Dim values() As Integer = {1, 2, 3, 4}
            Dim matrix(2, 2) As Double
            Dim grid As Integer(,) = New Integer(1, 1) {{1, 2}, {3, 4}}
            Dim total = values.Where(Function(v) v Mod 2 = 0) _
                              .Select(Function(v) square(v)) _
                              .Sum()
            Dim message = String.Format("{0} squares add up to {1}",
                                        values.Length,
                                        total)
            Dim lookup As New Dictionary(Of String, Integer) From {
                {"one", 1},
                {"two", 2}
            }
            Dim person = New With {Key .Name = "Ann", .Age = 31}
            Dim text = $"Hello {person.Name}, you are {person.Age,3:D} years old {{literally}}"
            Dim c As Char = "x"c
            Dim d As Date = #2024-01-31#
            Dim hex = &HFF + &O17 + &B1010 + 1_000L
            Dim ratio = 1.5E-3 + 2.0F + .5
            Dim nullable As Integer? = Nothing
            Dim maybe = nullable?.ToString()
            Dim shifted = 1 << 4 >> 2
            Dim flags = (hex And 1) = 1 OrElse Not (hex Or 2) > 3 Xor False
            Dim quotient = 7 \ 2 ^ 2 & "!"
            Dim isText = TypeOf message Is String
            Dim same = message Like "*up*"
            Dim quoted = "She said ""hi"""
            Dim apostrophe = "it's not a comment"

            AddHandler _model.PropertyChanged, AddressOf OnModelChanged
            AddHandler _model.PropertyChanged, Sub(sender, e) _log.Add("lambda")
            RemoveHandler _model.PropertyChanged, AddressOf OnModelChanged

            With _model
                .Celsius = 21.5
                print(.Fahrenheit.ToString())
            End With

            ReDim Preserve values(10)
            ReDim matrix(4, 4)
            message &= " and more"
            total += 1 : total -= 1
            total *= 2
            total \= 3

            SyncLock _log
                _log.Clear()
            End SyncLock

            Dim i = 0
            Do While i < 10
                i += 1
                If i = 5 Then Continue Do
                If i > 8 Then Exit Do Else print(i.ToString())
            Loop
            Do
                i -= 1
            Loop Until i <= 0
            While i < 3
                i += 1
            End While

            For k = 10 To 0 Step -2
                If k = 4 Then
                    GoTo Done
                End If
            Next k
Done:
            Call print("done")
            Dim t = Task.Run(Async Function()
                                 Await Task.Delay(10)
                                 Return 42
                             End Function)
            Console.WriteLine(t.Result)
            Try
                Throw New InvalidOperationException("boom")
            Catch ex As InvalidOperationException When ex.Message.Length > 0
                print(ex.Message)
            Catch
                Throw
            End Try
        End Sub
    End Module
End Namespace
