Option Strict On
Option Explicit On
Option Infer On

Imports System
Imports System.Collections.Generic
Imports System.Linq
Imports System.Text
Imports IO = System.IO

REM Inventory management for the warehouse service.
''' <summary>
''' Keeps stock levels per article.
''' </summary>
Namespace Acme.Warehouse

    Public Enum StockState As Integer
        Unknown = 0
        Available = 1
        Reserved
        OutOfStock = 3
    End Enum

    <Serializable>
    Public Class Article
        Implements IComparable(Of Article)

        Private ReadOnly _id As Integer
        Private _name As String = ""
        Private _price As Decimal
        Private Shared _count As Integer = 0
        Public Const MaxQuantity As Integer = 10000

        Public Event PriceChanged As EventHandler
        Public Event Renamed(sender As Object, oldName As String)

        Public Sub New(id As Integer, name As String)
            _id = id
            _name = name
            _count += 1
        End Sub

        Public ReadOnly Property Id As Integer
            Get
                Return _id
            End Get
        End Property

        Public Property Name As String
            Get
                Return _name
            End Get
            Set(value As String)
                Dim old = _name
                _name = value
                RaiseEvent Renamed(Me, old)
            End Set
        End Property

        Public Property Price As Decimal
            Get
                Return _price
            End Get
            Private Set(ByVal value As Decimal)
                If value < 0D Then
                    Throw New ArgumentOutOfRangeException(NameOf(value), "Price must not be negative")
                End If
                _price = value
                RaiseEvent PriceChanged(Me, EventArgs.Empty)
            End Set
        End Property

        Public Property Tags As New List(Of String)
        Public Property Quantity As Integer = 0

        Public Shared ReadOnly Property Count As Integer
            Get
                Return _count
            End Get
        End Property

        Public Function CompareTo(other As Article) As Integer Implements IComparable(Of Article).CompareTo
            If other Is Nothing Then Return 1
            Return String.Compare(_name, other._name, StringComparison.OrdinalIgnoreCase)
        End Function

        Public Overrides Function ToString() As String
            Dim sb As New StringBuilder()
            sb.Append(_id).Append(": ").Append(_name)
            sb.AppendFormat(" ({0:C})", _price)
            Return sb.ToString()
        End Function
    End Class

    Public Interface IStockStore
        Inherits IDisposable
        ReadOnly Property Items As IReadOnlyList(Of Article)
        Sub Add(article As Article)
        Function Find(id As Integer) As Article
        Event Changed As EventHandler
    End Interface

    Public MustInherit Class StoreBase
        Implements IStockStore

        Protected ReadOnly items As New List(Of Article)()

        Public MustOverride Sub Add(article As Article) Implements IStockStore.Add

        Public ReadOnly Property Items1 As IReadOnlyList(Of Article) Implements IStockStore.Items
            Get
                Return items.AsReadOnly()
            End Get
        End Property

        Public Function Find(id As Integer) As Article Implements IStockStore.Find
            Return items.FirstOrDefault(Function(a) a.Id = id)
        End Function

        Public Event Changed As EventHandler Implements IStockStore.Changed

        Protected Sub OnChanged()
            RaiseEvent Changed(Me, EventArgs.Empty)
        End Sub

        Public Sub Dispose() Implements IDisposable.Dispose
            items.Clear()
        End Sub
    End Class

    Public NotInheritable Class MemoryStore
        Inherits StoreBase

        Public Overrides Sub Add(article As Article)
            If article Is Nothing Then
                Throw New ArgumentNullException(NameOf(article))
            ElseIf items.Any(Function(a) a.Id = article.Id) Then
                Throw New InvalidOperationException($"Article {article.Id} exists already")
            Else
                items.Add(article)
            End If
            OnChanged()
        End Sub
    End Class

    Public Module Reports
        Public Function Describe(state As StockState) As String
            Select Case state
                Case StockState.Available
                    Return "available"
                Case StockState.Reserved, StockState.Unknown
                    Return "on hold"
                Case Else
                    Return "gone"
            End Select
        End Function

        Public Function Bucket(quantity As Integer) As String
            Select Case quantity
                Case Is < 0 : Return "invalid"
                Case 0
                    Return "empty"
                Case 1 To 9
                    Return "few"
                Case Else
                    Return "many"
            End Select
        End Function

        Public Sub WriteReport(store As IStockStore, path As String)
            Using writer As New IO.StreamWriter(path)
                For Each article In store.Items.OrderBy(Function(a) a.Name)
                    writer.WriteLine(String.Format("{0,-20}{1,10:N2}", article.Name, article.Price))
                Next
            End Using
        End Sub

        Public Function Total(store As IStockStore) As Decimal
            Dim sum As Decimal = 0
            For i As Integer = 0 To store.Items.Count - 1 Step 1
                Dim a = store.Items(i)
                sum += a.Price * a.Quantity
            Next i
            Return sum
        End Function

        Sub Main(args As String())
            Dim store As New MemoryStore()
            Try
                store.Add(New Article(1, "Bolt") With {.Price = 0.25D, .Quantity = 400})
                store.Add(New Article(2, "Nut") With {.Quantity = 1200})
                Dim names = store.Items.Select(Function(a) a.Name).ToList()
                Console.WriteLine(String.Join(", ", names))
                Console.WriteLine("Total: " & Total(store).ToString("C"))
            Catch ex As ArgumentException When ex.ParamName IsNot Nothing
                Console.Error.WriteLine("bad argument: " & ex.ParamName)
            Catch ex As Exception
                Console.Error.WriteLine(ex.Message)
                Throw
            Finally
                store.Dispose()
            End Try
        End Sub
    End Module
End Namespace
