using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.IO;
using System.Linq;
using System.Threading.Tasks;

[assembly: CLSCompliant(true)]

namespace Acme.Ui
{
    // A small observable model with a custom event and typed operators.
    public class Temperature : INotifyPropertyChanged, IEquatable<Temperature>
    {
        private readonly List<PropertyChangedEventHandler> _handlers = new List<PropertyChangedEventHandler>();
        private double _celsius;

        public event PropertyChangedEventHandler PropertyChanged
        {
            add
            {
                _handlers.Add(value);
            }
            remove
            {
                _handlers.Remove(value);
            }
        }

        private void Raise(object sender, PropertyChangedEventArgs e)
        {
            foreach (var handler in _handlers)
            {
                handler.Invoke(sender, e);
            }
        }

        public double Celsius
        {
            get
            {
                return _celsius;
            }
            set
            {
                if (_celsius != value)
                {
                    _celsius = value;
                    Raise(this, new PropertyChangedEventArgs(nameof(Celsius)));
                }
            }
        }

        public double Fahrenheit
        {
            get
            {
                return _celsius * 9 / 5 + 32;
            }
        }

        public string this[int index]
        {
            get
            {
                return index == 0 ? "C" : "F";
            }
        }

        public static Temperature operator +(Temperature a, Temperature b)
        {
            return new Temperature { Celsius = a.Celsius + b.Celsius };
        }

        public static bool operator ==(Temperature a, Temperature b)
        {
            return a.Celsius == b.Celsius;
        }

        public static bool operator !=(Temperature a, Temperature b)
        {
            return !(a == b);
        }

        public static implicit operator Temperature(double value)
        {
            return new Temperature() { Celsius = value };
        }

        public bool Equals(Temperature other)
        {
            return other != null &&
                   other.Celsius == Celsius;
        }

        public override bool Equals(object obj) => obj is Temperature t && Equals(t);

        public override int GetHashCode() => _celsius.GetHashCode();
    }

    public struct Point : IEquatable<Point>
    {
        public int X;
        public int Y;

        public Point(int x, int y)
        {
            this.X = x; this.Y = y;
        }

        public bool Equals(Point other)
        {
            return X == other.X && Y == other.Y;
        }
    }

    public delegate T Transform<T>(T value);
    public delegate void Notify(string message);

    internal static class Program
    {
        private static readonly Temperature _model = new Temperature();
        private static readonly List<string> _log = new List<string>();

        private static void OnModelChanged(object sender, PropertyChangedEventArgs e)
        {
            _log.Add(e.PropertyName);
        }

        public static List<T> Apply<T>(IEnumerable<T> items, Func<T, T> f) where T : class, new()
        {
            var result = new List<T>();
            foreach (T item in items)
            {
                result.Add(f(item));
            }
            return result;
        }

        static async Task<string> LoadAsync(string path)
        {
            using (var reader = new StreamReader(path))
            {
                return await reader.ReadToEndAsync();
            }
        }

        static void Main()
        {
            Func<int, int> square = n => n * n;
            Func<int, int, int> add = (int a, int b) =>
            {
                return a + b;
            };
            Action<string> print = s => Console.WriteLine(s);
            int[] values = { 1, 2, 3, 4 };
            var matrix = new double[3, 3];
            int[,] grid = new int[2, 2] { { 1, 2 }, { 3, 4 } };
            var total = values.Where(v => v % 2 == 0)
                              .Select(v => square(v))
                              .Sum();
            var message = string.Format("{0} squares add up to {1}",
                                        values.Length,
                                        total);
            var lookup = new Dictionary<string, int> {
                { "one", 1 },
                { "two", 2 }
            };
            var person = new { Name = "Ann", Age = 31 };
            var text = $"Hello {person.Name}, you are {person.Age,3:D} years old {{literally}}";
            char c = 'x';
            var d = new DateTime(2024, 1, 31);
            var hex = 0xFF + 017 + 0b1010 + 1_000L;
            var ratio = 1.5E-3 + 2.0F + .5;
            int? nullable = null;
            var maybe = nullable?.ToString();
            var shifted = 1 << 4 >> 2;
            var flags = (hex & 1) == 1 || !((hex | 2) > 3) ^ false;
            var quotient = 7 / (int)Math.Pow(2, 2) + "!";
            var isText = message is string;
            var same = message.Contains("up");
            var quoted = "She said \"hi\"";
            var apostrophe = "it's not a comment";

            _model.PropertyChanged += OnModelChanged;
            _model.PropertyChanged += (sender, e) => _log.Add("lambda");
            _model.PropertyChanged -= OnModelChanged;

            _model.Celsius = 21.5;
            print(_model.Fahrenheit.ToString());

            Array.Resize(ref values, 11);
            matrix = new double[5, 5];
            message += " and more";
            total += 1; total -= 1;
            total *= 2;
            total /= 3;

            lock (_log)
            {
                _log.Clear();
            }

            var i = 0;
            while (i < 10)
            {
                i += 1;
                if (i == 5) continue;
                if (i > 8) break; else print(i.ToString());
            }
            do
            {
                i -= 1;
            } while (!(i <= 0));
            while (i < 3)
            {
                i += 1;
            }

            for (var k = 10; k >= 0; k -= 2)
            {
                if (k == 4)
                {
                    goto Done;
                }
            }
        Done:
            print("done");
            var t = Task.Run(async () =>
            {
                await Task.Delay(10);
                return 42;
            });
            Console.WriteLine(t.Result);
            try
            {
                throw new InvalidOperationException("boom");
            }
            catch (InvalidOperationException ex) when (ex.Message.Length > 0)
            {
                print(ex.Message);
            }
            catch
            {
                throw;
            }
        }
    }
}
