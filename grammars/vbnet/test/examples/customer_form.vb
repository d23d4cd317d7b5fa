'------------------------------------------------------------------------------
' Customer maintenance: a form, a repository over ADO.NET and some helpers.
'------------------------------------------------------------------------------
Option Strict On

Imports System.Data
Imports System.Data.SqlClient
Imports System.Runtime.CompilerServices
Imports System.Windows.Forms

Namespace Acme.Customers

#Region "Model"

    ''' <summary>A customer record.</summary>
    ''' <remarks>Immutable apart from the notes.</remarks>
    Public NotInheritable Class Customer
        Public ReadOnly Property Id As Integer
        Public ReadOnly Property Name As String
        Public Property Notes As String = String.Empty
        Public Property Tags As New List(Of String)

        Public Sub New(id As Integer, name As String)
            Me.Id = id
            Me.Name = If(name, "").Trim()
        End Sub

        Public Overrides Function ToString() As String
            Return $"{Id}: {Name}"
        End Function
    End Class

#End Region

    Public Interface IRepository(Of TKey As Structure, TItem As Class)
        Function GetAll() As IEnumerable(Of TItem)
        Function TryGet(key As TKey, ByRef item As TItem) As Boolean
        Sub Save(item As TItem)
    End Interface

    Public Class SqlCustomerRepository
        Implements IRepository(Of Integer, Customer)

        Private ReadOnly _connectionString As String

        Public Sub New(connectionString As String)
            If String.IsNullOrWhiteSpace(connectionString) Then
                Throw New ArgumentException("A connection string is needed.", NameOf(connectionString))
            End If
            _connectionString = connectionString
        End Sub

        Public Iterator Function GetAll() As IEnumerable(Of Customer) _
            Implements IRepository(Of Integer, Customer).GetAll
            Using connection As New SqlConnection(_connectionString),
                  command As New SqlCommand("SELECT Id, Name FROM Customers", connection)
                connection.Open()
                Using reader = command.ExecuteReader(CommandBehavior.CloseConnection)
                    While reader.Read()
                        Yield New Customer(reader.GetInt32(0), reader.GetString(1))
                    End While
                End Using
            End Using
        End Function

        Public Function TryGet(key As Integer, ByRef item As Customer) As Boolean _
            Implements IRepository(Of Integer, Customer).TryGet
            item = GetAll().FirstOrDefault(Function(c) c.Id = key)
            Return item IsNot Nothing
        End Function

        Public Sub Save(item As Customer) Implements IRepository(Of Integer, Customer).Save
            Const Sql As String = "UPDATE Customers SET Name = @name WHERE Id = @id"
            Using connection As New SqlConnection(_connectionString)
                Dim command = connection.CreateCommand()
                With command
                    .CommandText = Sql
                    .Parameters.AddWithValue("@name", item.Name)
                    .Parameters.AddWithValue("@id", item.Id)
                End With
                connection.Open()
                Dim changed As Integer = command.ExecuteNonQuery()
                If changed <> 1 Then Throw New DataException("Customer " & item.Id & " not found")
            End Using
        End Sub
    End Class

    Public Module StringExtensions
        <Extension()>
        Public Function Truncate(value As String, maxLength As Integer, Optional ellipsis As String = "...") As String
            If value Is Nothing OrElse value.Length <= maxLength Then Return value
            Return value.Substring(0, Math.Max(0, maxLength - ellipsis.Length)) & ellipsis
        End Function

        <Extension>
        Public Function Words(value As String) As String()
            Dim parts() As String = value.Split(New Char() {" "c, ControlChars.Tab},
                                                StringSplitOptions.RemoveEmptyEntries)
            Return parts
        End Function
    End Module

    Partial Public Class CustomerForm
        Inherits Form

        Private WithEvents SaveButton As New Button() With {.Text = "&Save", .Dock = DockStyle.Bottom}
        Private ReadOnly NameBox As New TextBox()
        Private ReadOnly _repository As IRepository(Of Integer, Customer)
        Private _current As Customer
        Private _history(9) As String
        Private _historyCount As Integer

        Public Event CustomerSaved As EventHandler(Of CustomerEventArgs)

        Public Sub New(repository As IRepository(Of Integer, Customer))
            MyBase.New()
            _repository = repository
            Controls.AddRange(New Control() {NameBox, SaveButton})
            AddHandler NameBox.TextChanged, Sub(sender, e) SaveButton.Enabled = NameBox.TextLength > 0
        End Sub

        Private Sub SaveButton_Click(sender As Object, e As EventArgs) Handles SaveButton.Click
            REM Saving is only possible with a loaded customer.
            If _current Is Nothing Then
                MessageBox.Show("Nothing loaded", "Save", MessageBoxButtons.OK, MessageBoxIcon.Warning)
                Exit Sub
            End If

            Try
                Dim updated = New Customer(_current.Id, NameBox.Text) With {.Notes = _current.Notes}
                _repository.Save(updated)
                Remember(updated.Name)
                RaiseEvent CustomerSaved(Me, New CustomerEventArgs(updated))
            Catch ex As DataException
                MessageBox.Show(ex.Message.Truncate(80))
            Finally
                Cursor = Cursors.Default
            End Try
        End Sub

        Private Sub Remember(name As String)
            If _historyCount > _history.GetUpperBound(0) Then
                ReDim Preserve _history(_history.Length * 2 - 1)
            End If
            _history(_historyCount) = name
            _historyCount += 1
        End Sub

        Protected Overrides Sub OnLoad(e As EventArgs)
            MyBase.OnLoad(e)
            Dim customer As Customer = Nothing
            If _repository.TryGet(1, customer) Then
                _current = customer
                NameBox.Text = customer.Name
            End If
            Dim summary = String.Join(", ",
                                      _repository.GetAll().
                                          Where(Function(c) c.Tags.Contains("vip")).
                                          Select(Function(c) c.Name))
            Text = "Customers (" & summary & ")"
        End Sub
    End Class

    Public Class CustomerEventArgs
        Inherits EventArgs

        Public ReadOnly Property Customer As Customer

        Public Sub New(customer As Customer)
            Me.Customer = customer
        End Sub
    End Class

    Friend Module Program
        <STAThread>
        Sub Main(args As String())
            Application.EnableVisualStyles()
            Dim connection = If(args.Length > 0, args(0), "Server=.;Database=Shop;Integrated Security=true")
            Dim repository As New SqlCustomerRepository(connection)
            Dim counter = 0
            For Each customer In repository.GetAll()
                counter += 1
                Select Case customer.Name.Length
                    Case 0
                        Continue For
                    Case 1 To 3, Is > 60
                        Console.WriteLine("odd name: {0}", customer)
                    Case Else
                        Console.WriteLine(customer.Name.Words().Length)
                End Select
            Next
            Application.Run(New CustomerForm(repository))
        End Sub
    End Module
End Namespace
